/**
 * A card's time: month as a short name, day, hour and minute, in the web view's own locale
 * and time zone (not the interface language).
 */
export function formatVersionTime(timestamp: number): string {
  return new Date(timestamp * 1000).toLocaleString(undefined, {
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}
