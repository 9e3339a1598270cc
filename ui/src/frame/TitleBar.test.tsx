import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { installFakePlatform } from '../test/fakePlatform';
import { render, settle, type Rendered } from '../test/render';
import { looksMaximised, TitleBar } from './TitleBar';

let view: Rendered | null = null;
afterEach(async () => {
  await view?.unmount();
  view = null;
});

const names = () => Array.from(document.querySelectorAll<HTMLElement>('[data-window-button]')).map((b) => [b.dataset.windowButton, b.getAttribute('aria-label')]);

describe('title bar', () => {
  it.each([
    ['en-US', [['minimize', 'Minimise'], ['maximize', 'Maximise'], ['close', 'Close']]],
    ['zh-CN', [['minimize', '最小化'], ['maximize', '最大化'], ['close', '关闭']]],
  ])('names the window buttons in %s', async (language, expected) => {
    installFakePlatform({});
    await settle(() => setLanguage(language));
    view = await render(<TitleBar />);
    expect(names()).toEqual(expected);
  });

  it.each([
    [{ outerWidth: 1920, outerHeight: 1050 }, true],
    [{ outerWidth: 1200, outerHeight: 800 }, false],
    [{ outerWidth: 1920, outerHeight: 800 }, false],
  ])('takes a window of %j on a 1920 × 1050 work area as maximised: %s', (size, maximised) => {
    expect(looksMaximised({ ...size, screen: { availWidth: 1920, availHeight: 1050 } })).toBe(maximised);
  });

  it('takes a view without a screen as not maximised', () => {
    expect(looksMaximised({ outerWidth: 1024, outerHeight: 768, screen: { availWidth: 0, availHeight: 0 } })).toBe(false);
  });
});
