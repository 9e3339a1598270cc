import { create } from 'zustand';
import { invokeCommand } from '../bridge/invokeCommand';
import { LANG_KEY, setLanguage } from '../i18n/translate';
import { applyThemeColor, applyThemeMode } from '../theme/theme';

export const THEME_KEY = 'lirn-theme';
export const MODE_KEY = 'lirn-mode';
export const AUTO_UPDATE_KEY = 'lirn-auto-update';

/** Language options of the settings dialog; their labels are never translated. */
export const LANGUAGE_OPTIONS = [
  { code: 'zh-CN', label: '简体中文' },
  { code: 'en-US', label: 'English' },
] as const;

export const FEEDBACK_ADDRESS = 'feedback@nuvek.app';

interface Preferences {
  language: string;
  themeColor: string;
  themeMode: string;
  autoUpdate: boolean;
}

interface SettingsFields extends Preferences {
  showSettings: boolean;
  loaded: boolean;
}

export interface SettingsState extends SettingsFields {
  init: () => Promise<void>;
  updateLanguage: (code: string) => void;
  updateThemeColor: (name: string) => void;
  updateThemeMode: (mode: string) => void;
  updateAutoUpdate: (on: boolean) => void;
  openSettings: () => void;
  closeSettings: () => void;
}

function read_local(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write_local(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Without local storage the defaults stay in use and nothing is remembered.
  }
}

/** The start values, read from local storage as the page loads. */
export function localPreferences(): SettingsFields {
  return {
    language: read_local(LANG_KEY) || 'zh-CN',
    themeColor: read_local(THEME_KEY) || 'purple',
    themeMode: read_local(MODE_KEY) || 'dark',
    autoUpdate: read_local(AUTO_UPDATE_KEY) !== 'false',
    showSettings: false,
    loaded: false,
  };
}

export const useSettingsStore = create<SettingsState>()((set, get) => {
  /** Sends the four preferences, with one replaced; a failure leaves the file as it was. */
  const persist = (change: Partial<Preferences>) => {
    const s = { ...get(), ...change };
    invokeCommand('set_settings', {
      settings: {
        language: s.language,
        theme_color: s.themeColor,
        theme_mode: s.themeMode,
        auto_update: s.autoUpdate,
      },
    }).catch(() => {});
  };

  return {
    ...localPreferences(),

    init: async () => {
      const start = get();
      setLanguage(start.language);
      applyThemeColor(start.themeColor);
      applyThemeMode(start.themeMode);
      try {
        const file = await invokeCommand('get_settings');
        setLanguage(file.language);
        applyThemeColor(file.theme_color);
        applyThemeMode(file.theme_mode);
        write_local(AUTO_UPDATE_KEY, file.auto_update ? 'true' : 'false');
        set({
          language: file.language,
          themeColor: file.theme_color,
          themeMode: file.theme_mode,
          autoUpdate: file.auto_update,
          loaded: true,
        });
      } catch {
        set({ loaded: true });
      }
    },

    updateLanguage: (code) => {
      setLanguage(code);
      write_local(LANG_KEY, code);
      set({ language: code });
      persist({ language: code });
    },

    updateThemeColor: (name) => {
      applyThemeColor(name);
      write_local(THEME_KEY, name);
      set({ themeColor: name });
      persist({ themeColor: name });
    },

    updateThemeMode: (mode) => {
      applyThemeMode(mode);
      write_local(MODE_KEY, mode);
      set({ themeMode: mode });
      persist({ themeMode: mode });
    },

    updateAutoUpdate: (on) => {
      write_local(AUTO_UPDATE_KEY, on ? 'true' : 'false');
      set({ autoUpdate: on });
      persist({ autoUpdate: on });
    },

    openSettings: () => set({ showSettings: true }),
    closeSettings: () => set({ showSettings: false }),
  };
});
