import { beforeEach, describe, expect, it } from 'vitest';
import { getLanguage, resetLanguageFromStorage } from '../i18n/translate';
import { flush, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { localPreferences, useSettingsStore } from './settings';

const settings = () => useSettingsStore.getState();
const prop = (name: string) => document.documentElement.style.getPropertyValue(name);
const FILE = { language: 'en-US', theme_color: 'blue', theme_mode: 'light', auto_update: false, window_width: 1200, window_height: null, window_x: null, window_y: null };

let fake: FakePlatform;

/** A fresh page load: storage as given, store and language re-read from it. */
function load(storage: Record<string, string>) {
  localStorage.clear();
  for (const [k, v] of Object.entries(storage)) {
    localStorage.setItem(k, v);
  }
  document.documentElement.removeAttribute('style');
  resetLanguageFromStorage();
  useSettingsStore.setState(localPreferences());
}

beforeEach(() => {
  fake = installFakePlatform({ get_settings: () => Promise.reject('no file'), set_settings: () => null });
});

describe('start values', () => {
  it.each([
    [{}, { language: 'zh-CN', themeColor: 'purple', themeMode: 'dark', autoUpdate: true }],
    [{ 'lirn-lang': '', 'lirn-theme': '', 'lirn-mode': '' }, { language: 'zh-CN', themeColor: 'purple', themeMode: 'dark' }],
    [{ 'lirn-auto-update': 'false' }, { autoUpdate: false }],
    [{ 'lirn-auto-update': 'FALSE' }, { autoUpdate: true }],
    [{ 'lirn-auto-update': '0' }, { autoUpdate: true }],
    [{ 'lirn-lang': 'en-US', 'lirn-theme': 'rose', 'lirn-mode': 'light' }, { language: 'en-US', themeColor: 'rose', themeMode: 'light' }],
  ])('from %j', (storage, expected) => {
    load(storage);
    expect(settings()).toMatchObject({ ...expected, loaded: false, showSettings: false });
  });
});

describe('init', () => {
  it('first start without a settings file keeps the defaults and writes language and auto-update', async () => {
    load({});
    fake.handlers.get_settings = () => ({ language: 'zh-CN', theme_color: 'purple', theme_mode: 'dark', auto_update: true });
    await settings().init();
    expect(localStorage.getItem('lirn-lang')).toBe('zh-CN');
    expect(localStorage.getItem('lirn-auto-update')).toBe('true');
    expect(localStorage.getItem('lirn-theme')).toBeNull();
    expect(localStorage.getItem('lirn-mode')).toBeNull();
    expect(settings().loaded).toBe(true);
  });

  it('the settings file takes over once it answers', async () => {
    load({});
    fake.handlers.get_settings = () => FILE;
    await settings().init();
    expect(settings()).toMatchObject({ language: 'en-US', themeColor: 'blue', themeMode: 'light', autoUpdate: false, loaded: true });
    expect(getLanguage()).toBe('en-US');
    // Blue as the light palette draws it.
    expect(prop('--color-accent')).toBe('#066692');
    expect(prop('--color-bg-primary')).toBe('#f8f9fb');
    expect(localStorage.getItem('lirn-theme')).toBeNull();
  });

  it('a failing get_settings keeps the local preferences and ends loaded', async () => {
    load({ 'lirn-lang': 'en-US', 'lirn-mode': 'light' });
    await settings().init();
    expect(settings()).toMatchObject({ language: 'en-US', themeMode: 'light', loaded: true });
    expect(prop('--color-bg-primary')).toBe('#f8f9fb');
  });

  it('an unknown accent in the file leaves the applied accent and marks none', async () => {
    load({ 'lirn-theme': 'green' });
    fake.handlers.get_settings = () => ({ ...FILE, theme_color: 'teal', theme_mode: 'weird' });
    await settings().init();
    expect(prop('--color-accent')).toBe('#4ade80');
    expect(prop('--color-bg-primary')).toBe('#0f1117');
    expect(settings().themeColor).toBe('teal');
  });
});

describe('changes', () => {
  beforeEach(() => load({ 'lirn-lang': 'en-US' }));

  it.each([
    ['updateLanguage', () => settings().updateLanguage('zh-CN'), 'lirn-lang', 'zh-CN', { language: 'zh-CN' }],
    ['updateThemeColor', () => settings().updateThemeColor('amber'), 'lirn-theme', 'amber', { theme_color: 'amber' }],
    ['updateThemeMode', () => settings().updateThemeMode('light'), 'lirn-mode', 'light', { theme_mode: 'light' }],
    ['updateAutoUpdate', () => settings().updateAutoUpdate(false), 'lirn-auto-update', 'false', { auto_update: false }],
  ])('%s stores locally and sends the four preferences', async (_name, run, key, value, change) => {
    run();
    await flush();
    expect(localStorage.getItem(key)).toBe(value);
    expect(fake.callsOf('set_settings')).toEqual([
      { settings: { language: 'en-US', theme_color: 'purple', theme_mode: 'dark', auto_update: true, ...change } },
    ]);
  });

  it('a failing set_settings is ignored', async () => {
    fake.handlers.set_settings = () => Promise.reject('disk full');
    settings().updateThemeMode('light');
    await flush();
    expect(settings().themeMode).toBe('light');
  });

  it('updateLanguage switches translate at once', () => {
    settings().updateLanguage('zh-CN');
    expect(getLanguage()).toBe('zh-CN');
  });
});
