// JSON.stringify writes 130.0 as "130", an integer; the project form tells integers from
// floating values, so the page writes its own text and keeps each number of the kind its key
// holds: every number is floating except under the keys that hold integers.
const INTEGER_KEYS = new Set(['type', 'mode', 'width', 'height', 'chars_per_beat', 'ptsize']);

// Adds the names of every property the schema declares as an integer.
export function integerKeysFromSchema(schema) {
  const keys = new Set(INTEGER_KEYS);
  const visit = (node) => {
    if (!node || typeof node !== 'object') return;
    if (Array.isArray(node)) return node.forEach(visit);
    if (node.properties && typeof node.properties === 'object') {
      for (const [key, sub] of Object.entries(node.properties)) {
        const type = sub && sub.type;
        if (type === 'integer' || (Array.isArray(type) && type.includes('integer') && !type.includes('number')))
          keys.add(key);
      }
    }
    for (const value of Object.values(node)) visit(value);
  };
  visit(schema);
  return keys;
}

function floatText(value) {
  if (!Number.isFinite(value)) return '0.0';
  const text = String(value);
  return /[.eE]/.test(text) ? text : text + '.0';
}

function integerText(value) {
  return Number.isFinite(value) ? String(Math.trunc(value)) : '0';
}

export function projectText(doc, integerKeys = INTEGER_KEYS) {
  const write = (value, key) => {
    if (value === null || value === undefined) return 'null';
    if (typeof value === 'number') return integerKeys.has(key) ? integerText(value) : floatText(value);
    if (typeof value === 'string' || typeof value === 'boolean') return JSON.stringify(value);
    if (Array.isArray(value)) return '[' + value.map((v) => write(v, key)).join(',') + ']';
    const parts = [];
    for (const k of Object.keys(value)) {
      if (value[k] === undefined) continue;
      parts.push(JSON.stringify(k) + ':' + write(value[k], k));
    }
    return '{' + parts.join(',') + '}';
  };
  return write(doc, '');
}
