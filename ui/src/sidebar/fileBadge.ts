export interface FileBadge {
  colour: string;
  label: string;
}

// Fixed colours: a file's badge looks the same in both appearances.
const RULES: { test: (name: string, ext: string) => boolean; badge: FileBadge }[] = [
  { test: (n) => n.endsWith('.tsx') || n.endsWith('.jsx'), badge: { colour: '#38bdf8', label: 'R' } },
  { test: (_n, e) => e === 'ts', badge: { colour: '#3178c6', label: 'TS' } },
  { test: (_n, e) => ['js', 'cjs', 'mjs'].includes(e), badge: { colour: '#f7df1e', label: 'JS' } },
  { test: (_n, e) => e === 'rs', badge: { colour: '#d97706', label: 'RS' } },
  { test: (n, e) => e === 'json' || n.endsWith('.lock'), badge: { colour: '#f59e0b', label: '{}' } },
  { test: (_n, e) => e === 'css', badge: { colour: '#8b5cf6', label: '#' } },
  { test: (_n, e) => e === 'html', badge: { colour: '#ef4444', label: '<>' } },
  {
    test: (_n, e) => ['png', 'jpg', 'jpeg', 'svg', 'webp', 'ico'].includes(e),
    badge: { colour: '#22c55e', label: 'IMG' },
  },
  { test: (_n, e) => e === 'md', badge: { colour: '#64748b', label: 'MD' } },
  { test: (_n, e) => e === 'txt', badge: { colour: '#64748b', label: 'TXT' } },
  { test: (_n, e) => ['toml', 'yml', 'yaml'].includes(e), badge: { colour: '#14b8a6', label: 'CFG' } },
  {
    test: (_n, e) => ['bin', 'exe', 'dll', 'dat', 'pak', 'wasm'].includes(e),
    badge: { colour: '#475569', label: 'BIN' },
  },
];

const OTHER: FileBadge = { colour: '#6b7280', label: 'F' };

/** The small coloured type mark shown before a file name, chosen by its last extension. */
export function fileTypeBadge(name: string): FileBadge {
  const n = name.toLowerCase();
  const dot = n.lastIndexOf('.');
  const ext = dot < 0 ? '' : n.slice(dot + 1);
  return RULES.find((r) => r.test(n, ext))?.badge ?? OTHER;
}
