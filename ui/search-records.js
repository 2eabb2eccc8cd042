// Normalisation of the facts and reference groups that a website record carries.

function text(value, limit) {
  return String(value ?? '')
    .trim()
    .slice(0, limit);
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function sitePath(value) {
  const path = text(value, 240);
  return path.startsWith('/') && !path.startsWith('//') ? path : '';
}

function quantity(value) {
  const number = Math.trunc(Number(value));
  return Number.isFinite(number) ? Math.min(999_999, Math.max(0, number)) : 0;
}

export function normalizeSearchDetails(input) {
  if (!isPlainObject(input)) return { facts: [], groups: [] };
  const facts = (Array.isArray(input.facts) ? input.facts.slice(0, 12) : [])
    .map((fact) => ({ label: text(fact?.label, 40), value: text(fact?.value, 160) }))
    .filter((fact) => fact.label && fact.value);
  const groups = (Array.isArray(input.groups) ? input.groups.slice(0, 6) : [])
    .map((group) => ({
      label: text(group?.label, 50),
      entries: (Array.isArray(group?.entries) ? group.entries.slice(0, 20) : [])
        .map((entry) => ({
          id: text(entry?.id, 100),
          name: text(entry?.name, 100),
          detail: text(entry?.detail, 220),
          path: sitePath(entry?.path),
          quantity: quantity(entry?.quantity),
        }))
        .filter((entry) => entry.name),
    }))
    .filter((group) => group.label && group.entries.length > 0);
  return { facts, groups };
}
