import { Handle, Position, type NodeProps } from '@xyflow/react';
import { memo } from 'react';
import { cardLook } from './cardStyle';
import type { VersionFlowNode } from './layout';
import { formatVersionTime } from './versionTime';

const EMPTY_MESSAGE = 'lirn save';
const HANDLE_STYLE = { width: 6, height: 6, background: 'var(--color-border-light)', border: 'none' };
const DISABLED_STRIPES =
  'repeating-linear-gradient(135deg, rgba(248, 113, 113, 0.14) 0, rgba(248, 113, 113, 0.14) 1px, transparent 1px, transparent 7px)';

function VersionCard({ data }: NodeProps<VersionFlowNode>) {
  const look = cardLook(data);
  const disabled = data.is_disabled;
  return (
    <>
      <Handle type="target" position={Position.Top} isConnectable={false} style={HANDLE_STYLE} />
      <div
        data-testid="version-card"
        data-current={data.is_current ? 'true' : 'false'}
        className="relative flex min-w-[170px] max-w-[230px] overflow-hidden rounded-lg shadow-md transition-all duration-150"
        style={{
          border: `1px ${look.dashed ? 'dashed' : 'solid'} ${look.border}`,
          background: disabled ? 'rgb(var(--rgb-red) / 0.05)' : 'var(--color-bg-secondary)',
          boxShadow: disabled ? '0 4px 6px -1px rgb(248 113 113 / 0.15)' : '0 4px 6px -1px rgb(0 0 0 / 0.2)',
        }}
      >
        {disabled && (
          <div className="pointer-events-none absolute inset-0 opacity-80" style={{ background: DISABLED_STRIPES }} />
        )}
        <div className="w-[3px] shrink-0" style={{ background: look.stripe }} />
        <div className="relative min-w-0 flex-1 px-3 py-2">
          <div className={`mb-1.5 flex items-center gap-1.5 ${disabled ? 'pr-10' : ''}`}>
            {data.is_current && <span className="h-1.5 w-1.5 shrink-0 rounded-full bg-green" />}
            {data.isCompareSource && <span className="text-[9px] font-bold text-accent">{'<>'}</span>}
            <span
              data-testid="version-label"
              className="rounded bg-accent-dim px-1.5 py-0.5 text-[11px] font-medium text-accent"
            >
              {data.version_label}
            </span>
            <span className="ml-auto flex gap-1">
              {data.is_branch_point && (
                <span className="rounded bg-amber-dim px-1.5 py-0.5 font-mono text-[9px] font-bold text-amber">
                  {data.child_count}
                </span>
              )}
              {data.is_merge && (
                <span className="rounded bg-accent-dim px-1.5 py-0.5 font-mono text-[9px] font-bold text-accent">M</span>
              )}
            </span>
          </div>
          <div
            data-testid="version-message"
            className={`mb-1 truncate text-xs leading-[1.375] ${disabled ? 'text-text-muted line-through' : 'text-text-primary'}`}
            style={disabled ? { textDecorationColor: 'rgb(var(--rgb-red) / 0.8)', textDecorationThickness: 2 } : undefined}
          >
            {data.message || EMPTY_MESSAGE}
          </div>
          <div className="text-[10px] text-text-muted">{formatVersionTime(data.timestamp)}</div>
          {data.change_count > 0 && (
            <div className="mt-1 flex gap-1 font-mono text-[9px]">
              {data.added_count > 0 && <span className="text-green">+{data.added_count}</span>}
              {data.modified_count > 0 && <span className="text-amber">~{data.modified_count}</span>}
              {data.deleted_count > 0 && <span className="text-red">-{data.deleted_count}</span>}
            </div>
          )}
        </div>
        {disabled && (
          <>
            <div
              className="pointer-events-none absolute left-2 right-2 top-1/2 h-px"
              style={{ background: 'rgb(var(--rgb-red) / 0.75)', boxShadow: '0 0 4px rgb(var(--rgb-red) / 0.6)' }}
            />
            <span
              className="pointer-events-none absolute right-2 top-2 rounded border px-1 text-[9px] font-black tracking-[0.08em] text-bg-primary"
              style={{ background: 'var(--color-red)', borderColor: 'rgb(var(--rgb-red) / 0.7)' }}
            >
              OFF
            </span>
          </>
        )}
      </div>
      <Handle type="source" position={Position.Bottom} isConnectable={false} style={HANDLE_STYLE} />
    </>
  );
}

export const VersionNode = memo(VersionCard);
