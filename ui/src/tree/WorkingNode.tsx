import { Handle, Position, type NodeProps } from '@xyflow/react';
import { memo } from 'react';
import { useTranslate } from '../i18n/useTranslate';
import type { WorkingFlowNode } from './layout';

const HANDLE_STYLE = { width: 6, height: 6 };

function WorkingCard({ data }: NodeProps<WorkingFlowNode>) {
  const t = useTranslate();
  return (
    <>
      <Handle type="target" position={Position.Top} isConnectable={false} style={HANDLE_STYLE} />
      <div
        data-testid="working-card"
        title={t('working.saveHere')}
        className="flex min-w-[170px] max-w-[230px] overflow-hidden rounded-lg border border-dashed border-red bg-bg-secondary/80 shadow-md"
      >
        <div className="w-[3px] shrink-0 bg-red" />
        <div className="min-w-0 flex-1 px-3 py-2">
          <div className="mb-1.5 flex items-center gap-1.5">
            <span className="h-1.5 w-1.5 shrink-0 animate-pulse rounded-full bg-red" />
            <span className="rounded bg-red-dim px-1.5 py-0.5 font-mono text-[11px] text-red">{t('working.title')}</span>
          </div>
          <div className="truncate text-xs text-text-primary">{t('working.files', { n: data.changeCount })}</div>
          <div className="text-[10px] text-text-muted">{t('working.saveHere')}</div>
        </div>
      </div>
      <Handle type="source" position={Position.Bottom} isConnectable={false} style={HANDLE_STYLE} />
    </>
  );
}

export const WorkingNode = memo(WorkingCard);
