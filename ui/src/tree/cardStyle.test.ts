import { describe, expect, it } from 'vitest';
import { cardLook } from './cardStyle';

const none = { is_disabled: false, isCompareSource: false, is_current: false, selected: false, is_branch_point: false, is_merge: false };

describe('card look by state precedence', () => {
  it.each([
    ['plain', {}, 'var(--color-border-light)', 'var(--color-border)', false],
    ['merge', { is_merge: true }, 'var(--color-accent)', 'var(--color-border)', false],
    ['branch point beats merge', { is_branch_point: true, is_merge: true }, 'var(--color-amber)', 'var(--color-border)', false],
    ['selected beats branch point', { selected: true, is_branch_point: true }, 'var(--color-accent)', 'rgb(var(--rgb-accent) / 0.4)', false],
    ['current beats selected', { is_current: true, selected: true }, 'var(--color-green)', 'rgb(var(--rgb-green) / 0.3)', false],
    ['compare source beats current', { isCompareSource: true, is_current: true }, 'var(--color-accent)', 'var(--color-accent)', true],
    ['disabled beats compare source', { is_disabled: true, isCompareSource: true }, 'var(--color-red)', 'rgb(var(--rgb-red) / 0.6)', true],
  ])('%s', (_what, state, stripe, border, dashed) => {
    expect(cardLook({ ...none, ...state })).toEqual({ stripe, border, dashed });
  });
});
