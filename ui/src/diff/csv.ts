// Table rows of a CSV or TSV side, without quoting rules.

export const CSV_MAX_LINES = 200;

/**
 * Splits at tabs for a ".tsv" path, else at commas. Quotes mean nothing, so a quoted
 * separator splits too. Empty lines are dropped, then the first 200 lines kept; the first is
 * the header. Rows keep their own number of cells.
 */
export function parseCsv(text: string, path: string): { header: string[] | null; body: string[][] } {
  const separator = path.toLowerCase().endsWith('.tsv') ? '\t' : ',';
  const lines = text
    .split('\r\n')
    .join('\n')
    .split('\n')
    .filter((l) => l.length > 0)
    .slice(0, CSV_MAX_LINES)
    .map((l) => l.split(separator));
  return { header: lines[0] ?? null, body: lines.slice(1) };
}
