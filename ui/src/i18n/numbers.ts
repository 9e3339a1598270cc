// Counts as the reader's locale groups them ("3,000"), the same wherever a view shows them.

let format: Intl.NumberFormat | null = null;

/** `n` with the grouping of the web view's default locale, as dates and times are written. */
export function countText(n: number): string {
  format ??= new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 });
  return format.format(n);
}

/** `values` for `translate` with every number in it grouped by `countText`. */
export function countValues<V extends Record<string, string | number>>(values: V): Record<keyof V, string> {
  const out = {} as Record<keyof V, string>;
  for (const key of Object.keys(values) as (keyof V)[]) {
    const v: string | number = values[key]!;
    out[key] = typeof v === 'number' ? countText(v) : v;
  }
  return out;
}
