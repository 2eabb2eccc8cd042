// A local-storage double for the page's pure modules; writes and removals can be refused on
// demand, or just the one numbered `failingWrite` (0 = the next), to show what a failure leaves.
// `writes` lists the keys of the writes that went through, in order. `raw()` without a key
// reads `mainKey`.
export function memoryStorage(initial = {}, { mainKey } = {}) {
  const items = new Map(Object.entries(initial));
  return {
    refuseWrites: false,
    failingWrite: -1,
    writes: [],
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem(key, value) {
      this.spend();
      items.set(key, String(value));
      this.writes.push(key);
    },
    removeItem(key) {
      this.spend();
      items.delete(key);
    },
    spend() {
      const failing = this.failingWrite === 0;
      this.failingWrite -= 1;
      if (this.refuseWrites || failing) {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      }
    },
    raw: (key = mainKey) => (items.has(key) ? items.get(key) : null),
    keys: () => [...items.keys()],
  };
}
