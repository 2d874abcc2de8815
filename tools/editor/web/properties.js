// The properties panel: a form for the selected object, generated from the project's JSON
// Schema, with the check's messages beside the field they name.
import { decimalNumber } from './beats.js';

// Follows a JSON pointer's path through the schema: properties, items, additionalProperties,
// local $refs and the branches of allOf/anyOf/oneOf.
export function schemaAt(root, path, value) {
  let node = resolve(root, root);
  for (const key of path) {
    if (!node) return null;
    node = child(root, node, key);
  }
  return merged(root, node, value);
}

function resolve(root, node) {
  let guard = 0;
  while (node && node.$ref && guard++ < 32) {
    if (!node.$ref.startsWith('#')) return node;
    const parts = node.$ref.slice(1).split('/').filter(Boolean).map((p) => p.replace(/~1/g, '/').replace(/~0/g, '~'));
    let target = root;
    for (const p of parts) target = target ? target[p] : null;
    node = target ? { ...target, ...withoutRef(node) } : null;
  }
  return node;
}

function withoutRef(node) {
  const { $ref, ...rest } = node;
  return rest;
}

function branches(root, node) {
  const list = [node];
  for (const key of ['allOf', 'anyOf', 'oneOf'])
    if (Array.isArray(node[key])) for (const b of node[key]) list.push(...branches(root, resolve(root, b) || {}));
  if (node.then) list.push(...branches(root, resolve(root, node.then) || {}));
  if (node.else) list.push(...branches(root, resolve(root, node.else) || {}));
  return list;
}

function child(root, node, key) {
  for (const b of branches(root, node)) {
    if (typeof key === 'number' || /^\d+$/.test(key)) {
      if (b.items) return resolve(root, b.items);
      if (Array.isArray(b.prefixItems)) return resolve(root, b.prefixItems[key]);
    }
    if (b.properties && b.properties[key]) return resolve(root, b.properties[key]);
  }
  for (const b of branches(root, node)) {
    if (b.additionalProperties && typeof b.additionalProperties === 'object') return resolve(root, b.additionalProperties);
    if (b.patternProperties) {
      for (const [pattern, sub] of Object.entries(b.patternProperties))
        if (new RegExp(pattern).test(key)) return resolve(root, sub);
    }
  }
  return null;
}

// The properties the object may have, merged over the branches that fit its value (a branch
// whose const or enum constraints contradict the value is left out).
function merged(root, node, value) {
  if (!node) return null;
  const result = { ...node, properties: {} };
  for (const b of branches(root, node)) {
    if (b !== node && !fits(root, b, value)) continue;
    for (const [k, sub] of Object.entries(b.properties || {})) {
      const r = resolve(root, sub);
      if (r && r.const === undefined) result.properties[k] = { ...(result.properties[k] || {}), ...r };
    }
  }
  return result;
}

function fits(root, branch, value) {
  if (!value || typeof value !== 'object') return true;
  for (const [k, sub] of Object.entries(branch.properties || {})) {
    const r = resolve(root, sub) || {};
    if (r.const !== undefined && value[k] !== undefined && value[k] !== r.const) return false;
    if (Array.isArray(r.enum) && value[k] !== undefined && !r.enum.includes(value[k]) && Object.keys(r).length <= 3)
      return false;
  }
  return true;
}

function typeOf(schema, value) {
  const t = Array.isArray(schema.type) ? schema.type.find((x) => x !== 'null') : schema.type;
  if (t) return t;
  if (Array.isArray(schema.enum)) return typeof schema.enum[0] === 'number' ? 'number' : 'string';
  if (value === undefined) return 'string';
  return Array.isArray(value) ? 'array' : typeof value;
}

const el = (tag, props = {}, ...children) => {
  const node = Object.assign(document.createElement(tag), props);
  for (const c of children) if (c !== null && c !== undefined) node.append(c);
  return node;
};

// Builds the form into `container` (emptied first unless `append`). `target` is the object
// shown, `path` its JSON pointer path, `messages` the check's answer; `onChange(key, value)`
// applies an edit, or returns why it cannot (the field is marked and the reason shown);
// `suggestions(key)` lists names. Field ids start with `prefix`, unique among the page's forms.
export function renderProperties(container, { title, schema, target, path, messages, onChange, suggestions, order, prefix, append }) {
  if (!append) container.replaceChildren();
  container.append(el('h3', { textContent: title }));
  if (!target) return;
  const base = path.map((p) => '/' + String(p).replace(/~/g, '~0').replace(/\//g, '~1')).join('');
  const own = messages.filter((m) => m.pointer === base || (m.pointer.startsWith(base + '/') && !isFieldPointer(m.pointer, base, target)));
  for (const m of own) container.append(messageLine(m, m.pointer.slice(base.length)));
  const node = schema ? schemaAt(schema, path, target) : null;
  const props = node && node.properties ? node.properties : {};
  const keys = [...new Set([...(order || []), ...Object.keys(props), ...Object.keys(target)])].filter(
    (k) => k in target || (Array.isArray(node && node.required) && node.required.includes(k) && props[k] && !isComplex(props[k])),
  );
  const form = el('div', { className: 'form' });
  for (const key of keys) {
    const sub = props[key] || {};
    const value = target[key];
    const type = typeOf(sub, value);
    if (type === 'object' || (type === 'array' && !isStringArray(sub, value))) continue;
    const id = `${prefix}-${key}`;
    const label = el('label', { htmlFor: id, textContent: key, title: sub.description || '' });
    const row = el('div', { className: 'field' }, label);
    const refuse = (problem) => {
      row.querySelectorAll('.message.refused').forEach((m) => m.remove());
      if (!problem) return;
      input.classList.add('invalid');
      row.append(el('div', { className: 'message error refused', textContent: problem }));
    };
    const input = fieldFor(id, key, sub, type, value, (k, v) => refuse(onChange(k, v)), suggestions, refuse);
    if (value === undefined) input.classList.add('absent');
    input.dataset.shown = input.value;
    row.append(input);
    row.dataset.key = key;
    if (sub.description) row.append(el('div', { className: 'hint', textContent: sub.description }));
    const fieldPointer = base + '/' + key.replace(/~/g, '~0').replace(/\//g, '~1');
    for (const m of messages)
      if (m.pointer === fieldPointer || m.pointer.startsWith(fieldPointer + '/')) row.append(messageLine(m, ''));
    form.append(row);
  }
  container.append(form);
}

function isFieldPointer(p, base, target) {
  const rest = p.slice(base.length + 1).split('/')[0].replace(/~1/g, '/').replace(/~0/g, '~');
  return rest in target && (typeof target[rest] !== 'object' || Array.isArray(target[rest]));
}

function isComplex(s) {
  return s.type === 'object' || (s.type === 'array' && !(s.items && s.items.type === 'string'));
}

function isStringArray(s, value) {
  if (s.items && s.items.type === 'string') return true;
  return Array.isArray(value) && value.every((v) => typeof v === 'string');
}

function messageLine(m, where) {
  return el('div', { className: 'message ' + m.severity, textContent: (where ? where + ': ' : '') + m.text });
}

function fieldFor(id, key, schema, type, value, onChange, suggestions, refuse) {
  if (Array.isArray(schema.enum)) {
    const select = el('select', { id });
    for (const option of schema.enum) select.append(el('option', { value: JSON.stringify(option), textContent: String(option) }));
    const current = value !== undefined ? value : schema.default;
    select.value = JSON.stringify(current);
    select.addEventListener('change', () => onChange(key, JSON.parse(select.value)));
    return select;
  }
  if (type === 'boolean') {
    const box = el('input', { id, type: 'checkbox', checked: value !== undefined ? !!value : !!schema.default });
    box.addEventListener('change', () => onChange(key, box.checked));
    return box;
  }
  if (type === 'array') {
    const area = el('textarea', { id, rows: 3, value: (value || []).join('\n'), title: 'one name per line' });
    area.addEventListener('change', () => onChange(key, area.value.split('\n').map((s) => s.trim()).filter(Boolean)));
    return area;
  }
  const numeric = type === 'number' || type === 'integer';
  const input = el('input', {
    id,
    type: numeric ? 'number' : 'text',
    value: value !== undefined ? String(value) : '',
    placeholder: schema.default !== undefined ? String(schema.default) : '',
  });
  if (numeric) input.step = type === 'integer' ? '1' : 'any';
  const names = suggestions(key);
  if (names && names.length) {
    const list = el('datalist', { id: id + '-names' });
    for (const n of names) list.append(el('option', { value: n }));
    input.setAttribute('list', list.id);
    input.after(list);
    queueMicrotask(() => input.parentNode && input.parentNode.append(list));
  }
  input.addEventListener('change', () => {
    if (!numeric) return onChange(key, input.value);
    const n = decimalNumber(input.value);
    if (n === null) return refuse(`${key} takes a decimal number`);
    if (type === 'integer' && !Number.isInteger(n)) return refuse(`${key} takes a whole number`);
    input.classList.remove('invalid');
    onChange(key, n);
  });
  return input;
}
