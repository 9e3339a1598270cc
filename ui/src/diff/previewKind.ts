// How the Preview mode renders one side of a file, by the text after the path's last ".".

export type PreviewKind = 'markdown' | 'image' | 'json' | 'csv' | 'code' | 'text';

const KINDS: ReadonlyArray<[PreviewKind, readonly string[]]> = [
  ['markdown', ['md', 'markdown', 'mdown', 'mkd']],
  ['image', ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'ico']],
  ['json', ['json', 'jsonc']],
  ['csv', ['csv', 'tsv']],
  [
    'code',
    ['ts', 'tsx', 'js', 'jsx', 'css', 'scss', 'html', 'xml', 'svg', 'rs', 'toml', 'yaml', 'yml', 'py', 'java', 'c',
      'cpp', 'h', 'hpp', 'cs', 'go', 'php', 'sql', 'sh', 'ps1', 'bat'],
  ],
];

const IMAGE_TYPES: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  ico: 'image/x-icon',
};

/**
 * The text after the last "." of the whole path, case kept; the whole path when it has none.
 * Folders are not cut off first, so "notes.d/README" gives "d/README".
 */
export function previewSuffix(path: string): string {
  return path.slice(path.lastIndexOf('.') + 1);
}

export function previewKind(path: string): PreviewKind {
  const suffix = previewSuffix(path).toLowerCase();
  for (const [kind, list] of KINDS) {
    if (list.includes(suffix)) {
      return kind;
    }
  }
  return 'text';
}

/** A data URL for an image side; the type follows the path's suffix. */
export function imageDataUrl(path: string, base64: string): string {
  const type = IMAGE_TYPES[previewSuffix(path).toLowerCase()] ?? 'image/png';
  return `data:${type};base64,${base64}`;
}
