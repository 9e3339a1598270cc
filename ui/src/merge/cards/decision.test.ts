// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';
import type { BlockPick } from '../../bridge/records';
import { setLanguage } from '../../i18n/translate';
import { mergeFile } from '../../test/fixtures';
import { FRESH_CARD, type CardState } from './cardStates';
import { decisionWords, type DecisionKind } from './decision';

afterEach(() => setLanguage('en-US'));

const picks = (decided: number, total: number): CardState => ({
  ...FRESH_CARD,
  picks: { picks: Array.from({ length: total }, (_, k): BlockPick | null => (k < decided ? 'ours' : null)), decided },
});

describe('a card\'s decision in words', () => {
  const file = mergeFile('big.log', 'Conflict', { conflicts: 3000 });
  it.each<[string, DecisionKind, CardState, string, boolean]>([
    ["Target's version", 'ours', FRESH_CARD, '目标版本', true],
    ["Source's version", 'theirs', FRESH_CARD, '选中版本', true],
    ['The common base', 'base', FRESH_CARD, '共同祖先', true],
    ['Edited by hand', 'edit', picks(3000, 3000), '手动编辑', true],
    ['By conflict, 3,000 of 3,000', 'blocks', picks(3000, 3000), '逐个冲突处理，3,000/3,000', true],
    ['2 of 3,000 conflicts decided', 'none', picks(2, 3000), '已处理 2/3,000 个冲突', false],
    ['Undecided: 3,000 conflict(s)', 'none', picks(0, 3000), '未处理：3,000 个冲突', false],
  ])('%s', (en, kind, card, zh, decided) => {
    setLanguage('en-US');
    expect(decisionWords(kind, file, card)).toEqual({ text: en, decided });
    setLanguage('zh-CN');
    expect(decisionWords(kind, file, card).text).toBe(zh);
  });
});
