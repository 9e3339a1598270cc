import {
  Background,
  BackgroundVariant,
  Controls,
  ReactFlow,
  useEdgesState,
  useNodesInitialized,
  useNodesState,
  useReactFlow,
  type Edge,
  type NodeMouseHandler,
  type NodeTypes,
} from '@xyflow/react';
import { useEffect, useRef, useState } from 'react';
import { useRepositoryStore } from '../stores/repository';
import { useSettingsStore } from '../stores/settings';
import { useUiStore } from '../stores/ui';
import { changeCount } from '../versions/changes';
import { layoutVersionGraph, WORKING_NODE_ID, type TreeFlowNode } from './layout';
import { Legend } from './Legend';
import { NodeContextMenu } from './NodeContextMenu';
import { VersionNode } from './VersionNode';
import { WorkingNode } from './WorkingNode';

// One table for the page's lifetime: React Flow remounts every card when this object changes.
const NODE_TYPES: NodeTypes = { commit: VersionNode, working: WorkingNode };
const FIT_PADDING = 0.3;
const FIT_OPTIONS = { padding: FIT_PADDING };
const PRO_OPTIONS = { hideAttribution: true };
const DOT_COLOUR = '#2a2e3f';

export function VersionTreeView() {
  const tree = useRepositoryStore((s) => s.tree);
  const changes = useRepositoryStore((s) => changeCount(s.status));
  const selected = useUiStore((s) => s.selectedCommit);
  const compareSource = useUiStore((s) => s.compareSource);
  const language = useSettingsStore((s) => s.language);
  const [nodes, setNodes] = useNodesState<TreeFlowNode>([]);
  const [edges, setEdges] = useEdgesState<Edge>([]);
  const { fitView } = useReactFlow();
  const measured = useNodesInitialized();
  const fitted = useRef(false);
  const [menu, setMenu] = useState<{ nodeHash: string; x: number; y: number } | null>(null);

  // The unsaved-changes card goes once the folder is clean; so does its menu.
  useEffect(() => {
    if (changes === 0) {
      setMenu((m) => (m && m.nodeHash === WORKING_NODE_ID ? null : m));
    }
  }, [changes]);

  useEffect(() => {
    const layout = layoutVersionGraph(tree, selected, compareSource, changes);
    setNodes(layout ? layout.nodes : []);
    setEdges(layout ? layout.edges : []);
  }, [tree, selected, compareSource, changes, language, setNodes, setEdges]);

  // Fit once per mount, as soon as the first versions have been measured; relayouts later
  // never move the viewport.
  useEffect(() => {
    if (!fitted.current && measured && nodes.length > 0) {
      fitted.current = true;
      void fitView(FIT_OPTIONS);
    }
  }, [measured, nodes, fitView]);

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
    <div data-testid="version-tree-view" className="relative h-full w-full">
      <ReactFlow
        nodes={nodes}
        edges={edges}
        nodeTypes={NODE_TYPES}
        nodesDraggable={false}
        nodesConnectable={false}
        fitView
        fitViewOptions={FIT_OPTIONS}
        proOptions={PRO_OPTIONS}
        onNodeClick={onNodeClick}
        onNodeContextMenu={onNodeContextMenu}
      >
        <Background variant={BackgroundVariant.Dots} color={DOT_COLOUR} gap={20} size={1} />
        <Controls showInteractive={false} />
      </ReactFlow>
      <Legend />
      {menu && <NodeContextMenu key={menu.nodeHash} {...menu} onClose={() => setMenu(null)} />}
    </div>
  );
}
