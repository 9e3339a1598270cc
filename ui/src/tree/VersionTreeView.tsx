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
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useRepositoryStore } from '../stores/repository';
import { useSettingsStore } from '../stores/settings';
import { useUiStore } from '../stores/ui';
import { changeCount } from '../versions/changes';
import { layoutVersionGraph, WORKING_NODE_ID, type TreeFlowNode } from './layout';
import { canvasEdges, CanvasNodeKeeper } from './canvasNodes';
import { Legend } from './Legend';
import { NodeContextMenu } from './NodeContextMenu';
import { VersionNode } from './VersionNode';
import { WorkingNode } from './WorkingNode';

// One table for the page's lifetime: React Flow remounts every card when this object changes.
const NODE_TYPES: NodeTypes = { commit: VersionNode, working: WorkingNode };
const FIT_PADDING = 0.3;
// The canvas draws and measures only the cards in view; a fit takes in the others at their
// assumed size too (no card is ever hidden, so that is all this option adds).
const FIT_OPTIONS = { padding: FIT_PADDING, includeHiddenNodes: true };
const PRO_OPTIONS = { hideAttribution: true };
const DOT_COLOUR = '#2a2e3f';

export function VersionTreeView() {
  const tree = useRepositoryStore((s) => s.tree);
  const changes = useRepositoryStore((s) => changeCount(s.status));
  const dirty = changes > 0;
  const selected = useUiStore((s) => s.selectedCommit);
  const compareSource = useUiStore((s) => s.compareSource);
  const language = useSettingsStore((s) => s.language);
  const { fitView, fitBounds, getNodesBounds, getInternalNode } = useReactFlow();
  const fitted = useRef(false);
  // True while the viewport is still where the last automatic fit put it.
  const untouched = useRef(true);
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
  // The canvas's own fit waits until every card has been measured, which never happens for
  // cards out of view (only cards in view are drawn): the button fits the cards' bounds at once,
  // taking the assumed size for cards not drawn yet.
  const fitAll = useCallback(() => {
    if (nodes.length > 0) {
      void fitBounds(getNodesBounds(nodes));
    }
  }, [fitBounds, getNodesBounds, nodes]);
  useEffect(() => {
    heldEdges.current = new Map(edges.map((e) => [e.id, e]));
  }, [edges]);

  // Fit once per mount, as soon as the first versions have been drawn and measured (the
  // canvas measures the cards it draws in the frame after they appear); relayouts later never
  // move the viewport.
  useEffect(() => {
    if (fitted.current || nodes.length === 0) {
      return;
    }
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        fitted.current = true;
        untouched.current = true;
        void fitView(FIT_OPTIONS);
      });
    });
    return () => cancelAnimationFrame(frame);
  }, [nodes, fitView]);

  // A window that is resized or maximised while the view still shows that fit is fitted
  // again, so the versions stay framed instead of sitting in a corner of the larger canvas.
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
      if (fitted.current && untouched.current) {
        void fitView(FIT_OPTIONS);
      }
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [fitView]);

  const onMoveStart = useCallback((event: MouseEvent | TouchEvent | null) => {
    // Only the user's own panning and zooming carry an event; fits move without one.
    if (event) {
      untouched.current = false;
    }
  }, []);

  const onNodeClick: NodeMouseHandler<TreeFlowNode> = (_event, node) => {
    if (node.id === WORKING_NODE_ID) {
      useUiStore.getState().focusChangesPanel();
    } else {
      useUiStore.getState().setSelectedCommit(node.id);
    }
  };

  const onNodeContextMenu: NodeMouseHandler<TreeFlowNode> = (event, node) => {
    event.preventDefault();
    event.stopPropagation();
    setMenu({ nodeHash: node.id, x: event.clientX, y: event.clientY });
  };

  return (
    <div ref={container} data-testid="version-tree-view" className="relative h-full w-full">
      <ReactFlow
        nodes={nodes}
        edges={edges}
        onlyRenderVisibleElements
        onMoveStart={onMoveStart}
        nodeTypes={NODE_TYPES}
        nodesDraggable={false}
        nodesConnectable={false}
        // Selection lives in the interface store; the canvas's own would only cost a pass
        // over every node per click.
        elementsSelectable={false}
        fitView
        fitViewOptions={FIT_OPTIONS}
        proOptions={PRO_OPTIONS}
        onNodeClick={onNodeClick}
        onNodeContextMenu={onNodeContextMenu}
      >
        <Background variant={BackgroundVariant.Dots} color={DOT_COLOUR} gap={20} size={1} />
        <Controls showInteractive={false} showFitView={false}>
          <ControlButton
            className="react-flow__controls-fitview"
            onClick={fitAll}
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

/** The fit button's mark: four corners of a frame. */
function FitIcon() {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 30" aria-hidden="true">
      <path d="M2 2h9v3H5v6H2zM21 2h9v9h-3V5h-6zM2 19h3v6h6v3H2zM27 19h3v9h-9v-3h6z" />
    </svg>
  );
}
