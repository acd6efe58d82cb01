/** Study records in reading order: by page, then by creation time compared as text. */
export function byPageThenCreated<T extends { page: number; createdAt: string }>(
  items: readonly T[],
): T[] {
  return [...items].sort((a, b) => {
    if (a.page !== b.page) return a.page - b.page;
    if (a.createdAt === b.createdAt) return 0;
    return a.createdAt < b.createdAt ? -1 : 1;
  });
}
