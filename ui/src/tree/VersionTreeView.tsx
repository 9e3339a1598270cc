import {
  Background,
  BackgroundVariant,
  ControlButton,
  Controls,
  ReactFlow,
  useReactFlow,
  type Edge,
  type NodeMouseHandler,
  type NodeTypes,
} from '@xyflow/react';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useRepositoryStore } from '../stores/repository';
import { useSettingsStore } from '../stores/settings';
import { useUiStore } from '../stores/ui';
import { changeCount } from '../versions/changes';
import { layoutVersionGraph, WORKING_NODE_ID, type TreeFlowNode, type TreeLayout } from './layout';
import { canvasEdges, CanvasNodeKeeper } from './canvasNodes';
import { Legend } from './Legend';
import { NodeContextMenu } from './NodeContextMenu';
import { VersionNode } from './VersionNode';
import { WorkingNode } from './WorkingNode';
import {
  ASSUMED_CARD_HEIGHT,
  ASSUMED_CARD_WIDTH,
  boundsOf,
  fitViewport,
  MAX_ZOOM,
  MIN_ZOOM,
  revealViewport,
  sameViewport,
  type Rect,
  type Viewport,
} from './viewport';

// One table for the page's lifetime: React Flow remounts every card when this object changes.
const NODE_TYPES: NodeTypes = { commit: VersionNode, working: WorkingNode };
const PRO_OPTIONS = { hideAttribution: true };
const DOT_COLOUR = '#2a2e3f';

/** Where the current version's card and the unsaved-changes card stand in one layout. */
interface Anchors {
  current: { id: string; x: number; y: number } | null;
  working: { x: number; y: number } | null;
}

function anchorsOf(layout: TreeLayout | null, currentId: string): Anchors {
  const out: Anchors = { current: null, working: null };
  for (const n of layout?.nodes ?? []) {
    if (n.id === currentId) {
      out.current = { id: n.id, x: n.position.x, y: n.position.y };
    } else if (n.id === WORKING_NODE_ID) {
      out.working = { x: n.position.x, y: n.position.y };
    }
  }
  return out;
}

const movedTo = (a: { x: number; y: number } | null, b: { x: number; y: number }) => !a || a.x !== b.x || a.y !== b.y;

export function VersionTreeView() {
  const tree = useRepositoryStore((s) => s.tree);
  const changes = useRepositoryStore((s) => changeCount(s.status));
  const dirty = changes > 0;
  const selected = useUiStore((s) => s.selectedCommit);
  const compareSource = useUiStore((s) => s.compareSource);
  const language = useSettingsStore((s) => s.language);
  const currentId = useRepositoryStore((s) => s.tree?.current_hash ?? '');
  const repoPath = useRepositoryStore((s) => s.repoPath);
  const { setViewport, getViewport, getInternalNode } = useReactFlow();
  const fitted = useRef(false);
  // Where the program last put the view; a view anywhere else was moved by the user.
  const placed = useRef<Viewport | null>(null);
  const anchors = useRef<Anchors | null>(null);
  const openedPath = useRef(repoPath);
  const container = useRef<HTMLDivElement>(null);
  const keeper = useRef(new CanvasNodeKeeper());
  const heldEdges = useRef(new Map<string, Edge>());
  const [menu, setMenu] = useState<{ nodeHash: string; x: number; y: number } | null>(null);

  // The unsaved-changes card goes once the folder is clean; so does its menu.
  useEffect(() => {
    if (changes === 0) {
      setMenu((m) => (m && m.nodeHash === WORKING_NODE_ID ? null : m));
    }
  }, [changes]);

  // Positions depend on the graph and on whether there are unsaved changes at all, never on
  // how many, nor on which card is selected: those only restyle cards. The language enters
  // because the layout writes the version labels.
  const layout = useMemo(() => layoutVersionGraph(tree, null, null, dirty ? 1 : 0), [tree, dirty, language]);

  const nodes = useMemo(
    () => keeper.current.nodes(layout, selected, compareSource, changes, (id) => getInternalNode(id)?.measured),
    [layout, selected, compareSource, changes, getInternalNode],
  );
  const edges = useMemo(() => canvasEdges(layout, heldEdges.current), [layout]);
  useEffect(() => {
    heldEdges.current = new Map(edges.map((e) => [e.id, e]));
  }, [edges]);

  // The canvas draws and measures only the cards in view: the others count at the size of the
  // largest card, so that no fit cuts one off.
  const rectOf = useCallback(
    (n: TreeFlowNode): Rect => {
      const size = getInternalNode(n.id)?.measured;
      return {
        x: n.position.x,
        y: n.position.y,
        width: size?.width || ASSUMED_CARD_WIDTH,
        height: size?.height || ASSUMED_CARD_HEIGHT,
      };
    },
    [getInternalNode],
  );
  const canvasSize = () => {
    const el = container.current;
    return el && el.clientWidth > 0 && el.clientHeight > 0 ? { width: el.clientWidth, height: el.clientHeight } : null;
  };
  const place = useCallback(
    (v: Viewport) => {
      placed.current = v;
      void setViewport(v);
    },
    [setViewport],
  );
  const userMoved = useCallback(
    () => placed.current === null || !sameViewport(getViewport(), placed.current),
    [getViewport],
  );

  // The latest layout for the fit button and the resize observer.
  const latest = useRef({ layout, currentId });
  latest.current = { layout, currentId };
  const fit = useCallback((): boolean => {
    const { layout: l, currentId: id } = latest.current;
    const canvas = canvasSize();
    const bounds = l ? boundsOf(l.nodes.map(rectOf)) : null;
    if (!l || !canvas || !bounds) {
      return false;
    }
    const current = l.nodes.find((n) => n.id === id);
    place(fitViewport(bounds, current ? rectOf(current) : null, canvas));
    return true;
  }, [place, rectOf]);

  // A repository opened in place of another (or anew) starts over as a fresh mount does: its
  // graph is fitted once it arrives, instead of being looked for where the last one was.
  useEffect(() => {
    if (tree === null || repoPath !== openedPath.current) {
      openedPath.current = repoPath;
      fitted.current = false;
      anchors.current = null;
      placed.current = null;
      setMenu(null);
    }
  }, [tree, repoPath]);

  // Fit once per opening, as soon as there are versions to show. Cards not drawn yet count at
  // their largest size; two frames later, once the cards in view are measured, a view that is
  // still where the fit put it is fitted again to their real sizes.
  useEffect(() => {
    if (fitted.current || !layout || layout.nodes.length === 0 || !fit()) {
      return;
    }
    fitted.current = true;
    // What the fit shows is the starting point: cards it leaves out are not brought in.
    anchors.current = anchorsOf(layout, currentId);
    const first = placed.current!;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        if (sameViewport(getViewport(), first)) {
          fit();
        }
      });
    });
    return () => cancelAnimationFrame(frame);
  }, [layout, currentId, fit, getViewport]);

  // When the current version's card or the unsaved-changes card appears or moves (a save, a
  // backtrack, a merge, new changes) and lands wholly out of view, the view pans just enough to
  // show it, at the same zoom; unless the user has moved the view since the program last did.
  useEffect(() => {
    const now = anchorsOf(layout, currentId);
    const before = anchors.current;
    anchors.current = now;
    if (!fitted.current || !before || !layout || userMoved()) {
      return;
    }
    const targets: Rect[] = [];
    const byId = (id: string) => layout.nodes.find((n) => n.id === id);
    if (now.current && (before.current?.id !== now.current.id || movedTo(before.current, now.current))) {
      targets.push(rectOf(byId(now.current.id)!));
    }
    if (now.working && movedTo(before.working, now.working)) {
      targets.push(rectOf(byId(WORKING_NODE_ID)!));
    }
    const canvas = canvasSize();
    const next = canvas && targets.length > 0 ? revealViewport(getViewport(), canvas, targets) : null;
    if (next) {
      place(next);
    }
  }, [layout, currentId, rectOf, getViewport, place, userMoved]);

  // A window that is resized or maximised while the view is still where the program put it is
  // fitted again, so the versions stay framed instead of sitting in a corner of the larger canvas.
  useEffect(() => {
    const el = container.current;
    if (!el || typeof ResizeObserver === 'undefined') {
      return;
    }
    let last = { w: el.clientWidth, h: el.clientHeight };
    const observer = new ResizeObserver(() => {
      const now = { w: el.clientWidth, h: el.clientHeight };
      if (now.w === last.w && now.h === last.h) {
        return;
      }
      last = now;
      if (!fitted.current) {
        fitted.current = fit();
      } else if (!userMoved()) {
        fit();
      }
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [fit, userMoved]);

  const onNodeClick: NodeMouseHandler<TreeFlowNode> = (_event, node) => openNode(node.id);

  // A focused card opens as a click would; its menu comes by Shift+F10 as the context menu.
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const id = nodeOpenedByKey(e);
    if (id) {
      e.preventDefault();
      openNode(id);
    }
  };

  const onNodeContextMenu: NodeMouseHandler<TreeFlowNode> = (event, node) => {
    event.preventDefault();
    event.stopPropagation();
    setMenu({ nodeHash: node.id, x: event.clientX, y: event.clientY });
  };

  return (
    <div ref={container} data-testid="version-tree-view" className="relative h-full w-full" onKeyDown={onKeyDown}>
      <ReactFlow
        nodes={nodes}
        edges={edges}
        onlyRenderVisibleElements
        // No fit of the canvas's own: it would frame the middle of a long history and land after
        // this view's fit, which it would undo.
        minZoom={MIN_ZOOM}
        maxZoom={MAX_ZOOM}
        nodeTypes={NODE_TYPES}
        nodesDraggable={false}
        nodesConnectable={false}
        // Selection lives in the interface store; the canvas's own would only cost a pass
        // over every node per click.
        elementsSelectable={false}
        // An edge is drawn between two cards and has nothing to do: no Tab stop of its own.
        edgesFocusable={false}
        proOptions={PRO_OPTIONS}
        onNodeClick={onNodeClick}
        onNodeContextMenu={onNodeContextMenu}
      >
        <Background variant={BackgroundVariant.Dots} color={DOT_COLOUR} gap={20} size={1} />
        <Controls showInteractive={false} showFitView={false}>
          <ControlButton
            className="react-flow__controls-fitview"
            onClick={() => void fit()}
            title="Fit View"
            aria-label="Fit View"
          >
            <FitIcon />
          </ControlButton>
        </Controls>
      </ReactFlow>
      <Legend />
      {menu && <NodeContextMenu key={menu.nodeHash} {...menu} onClose={() => setMenu(null)} />}
    </div>
  );
}

const NODE_KEYS = new Set(['Enter', ' ']);

/** The card a key press opens: Enter or Space alone, on the canvas's own focusable node. */
export function nodeOpenedByKey(e: Pick<KeyboardEvent, 'key' | 'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'target'>): string | null {
  if (!NODE_KEYS.has(e.key) || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) {
    return null;
  }
  const target = e.target;
  return target instanceof HTMLElement && target.classList.contains('react-flow__node') ? (target.dataset.id ?? null) : null;
}

function openNode(id: string): void {
  if (id === WORKING_NODE_ID) {
    useUiStore.getState().focusChangesPanel();
  } else {
    useUiStore.getState().setSelectedCommit(id);
  }
}

/** The fit button's mark: four corners of a frame. */
function FitIcon() {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 30" aria-hidden="true">
      <path d="M2 2h9v3H5v6H2zM21 2h9v9h-3V5h-6zM2 19h3v6h6v3H2zM27 19h3v9h-9v-3h6z" />
    </svg>
  );
}
