import type { VersionNodeData } from './layout';

type CardState = Pick<VersionNodeData, 'is_disabled' | 'isCompareSource' | 'is_current' | 'selected' | 'is_branch_point' | 'is_merge'>;

/** The look of a card's state: the first state that applies wins, separately for each part. */
export interface CardLook {
  stripe: string;
  border: string;
  dashed: boolean;
}

export function cardLook(s: CardState): CardLook {
  if (s.is_disabled) {
    return { stripe: 'var(--color-red)', border: 'rgb(var(--rgb-red) / 0.6)', dashed: true };
  }
  if (s.isCompareSource) {
    return { stripe: 'var(--color-accent)', border: 'var(--color-accent)', dashed: true };
  }
  if (s.is_current) {
    return { stripe: 'var(--color-green)', border: 'rgb(var(--rgb-green) / 0.3)', dashed: false };
  }
  if (s.selected) {
    return { stripe: 'var(--color-accent)', border: 'rgb(var(--rgb-accent) / 0.4)', dashed: false };
  }
  if (s.is_branch_point) {
    return { stripe: 'var(--color-amber)', border: 'var(--color-border)', dashed: false };
  }
  if (s.is_merge) {
    return { stripe: 'var(--color-accent)', border: 'var(--color-border)', dashed: false };
  }
  return { stripe: 'var(--color-border-light)', border: 'var(--color-border)', dashed: false };
}
