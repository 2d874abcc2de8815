// The properties panel: the selected event's form (with its group's, or its effect's and
// program's, below it), an opened effect's or program's form, else the production's with the
// forms that make effects and programs; and the messages about no event in particular.
import * as D from './doc.js';
import { renderProperties } from './properties.js';
import { compileLines } from './compile.js';

const el = (tag, props = {}, ...children) => {
  const node = Object.assign(document.createElement(tag), props);
  node.append(...children.filter((c) => c !== null && c !== undefined));
  return node;
};

export class PropertiesPanel {
  // `store` holds the document and the selection; `edit(label, change)` changes the document,
  // `changeEventField(id, key, value)` one field of an event; `schema()`, `programs()` (the
  // compile results) and `messages()` (the check's) are what the forms show; `notice(text,
  // severity)` says what went wrong; `selectionChanged()` once an opened form cleared the
  // selection.
  constructor(container, messagesBox, { store, schema, programs, messages, edit, changeEventField, notice, selectionChanged }) {
    this.container = container;
    this.messagesBox = messagesBox;
    this.store = store;
    this.schema = schema;
    this.programs = programs;
    this.messages = messages;
    this.edit = edit;
    this.changeEventField = changeEventField;
    this.notice = notice;
    this.selectionChanged = selectionChanged;
    this.opened = null; // {kind: 'effect' | 'program', name} shown when no event is selected
    this.focusedSelection = null; // the form whose field had the focus
  }

  refresh() {
    const container = this.container;
    // The form is rebuilt on every change; a field being typed in keeps its text and focus.
    const focused = container.contains(document.activeElement) ? document.activeElement : null;
    const typing = focused && focused.id ? { id: focused.id, value: focused.value, start: focused.selectionStart, end: focused.selectionEnd, dirty: focused.dataset.shown !== focused.value } : null;
    const doc = this.store.doc;
    const suggestions = (key) => {
      const lists = {
        effect: () => (doc.effects || []).map((o) => o.name),
        audio_sample: () => (doc.audio_samples || []).map((o) => o.name),
        group: () => (doc.event_groups || []).map((o) => o.name),
        program: () => (doc.shaders || []).map((o) => o.fragment_shader_filename),
        scene: () => (doc.scenes || []).map((o) => o.name),
      };
      return lists[key] ? lists[key]() : null;
    };
    const common = { schema: this.schema(), messages: this.messages(), suggestions };
    const event = this.store.primaryEvent();
    container.replaceChildren();
    if (event) {
      const id = this.store.idOf(event);
      const count = this.store.selection.size;
      renderProperties(container, {
        ...common,
        append: true,
        prefix: 'event',
        title: 'Event ' + (event.name || '') + (count > 1 ? `  (${count} selected)` : ''),
        target: event,
        path: ['events', this.store.doc.events.indexOf(event)],
        order: ['name', 'type', 'effect', 'audio_sample', 'group', 'start_beat', 'end_beat', 'beat', 'visible'],
        onChange: (key, value) => this.changeEventField(id, key, value),
      });
      if (event.type === D.GROUP) this.appendGroupForm(container, event, common);
      if (event.type === 1) this.appendEffectForm(container, event.effect, common);
    } else if (this.opened && this.opened.kind === 'effect') {
      this.appendEffectForm(container, this.opened.name, common);
    } else if (this.opened && this.opened.kind === 'program') {
      this.appendProgramForm(container, this.opened.name, common);
    } else {
      this.appendProductionForm(container, common);
    }
    const again = typing && document.getElementById(typing.id);
    if (again && this.focusedSelection === this.selectionKey()) {
      if (typing.dirty) again.value = typing.value;
      again.focus();
      try {
        again.setSelectionRange(typing.start, typing.end);
      } catch {
        // number inputs and selects have no text selection
      }
    }
    this.focusedSelection = this.selectionKey();
    const others = this.messages().filter((m) => !/^\/events\/\d+/.test(m.pointer));
    this.messagesBox.replaceChildren(
      ...compileLines(this.programs()).map((line) => el('div', { className: 'message ' + line.severity, textContent: line.text })),
      ...others.map((m) => el('div', { className: 'message ' + m.severity, textContent: (m.pointer ? m.pointer + ': ' : '') + m.text })),
    );
  }

  selectionKey() {
    if (this.store.primary !== null) return 'event ' + this.store.primary;
    return this.opened ? `${this.opened.kind} ${this.opened.name}` : 'production';
  }

  appendProductionForm(container, common) {
    const doc = this.store.doc;
    const shown = Object.fromEntries(Object.entries(doc).filter(([, v]) => typeof v !== 'object' && !(typeof v === 'string' && v.length > 200)));
    renderProperties(container, {
      ...common,
      append: true,
      prefix: 'production',
      title: 'Production',
      target: shown,
      path: [],
      order: ['bpm', 'end_beat', 'beat_offset'],
      onChange: (key, value) => this.edit('Change ' + key, (d) => (d[key] = value)),
    });
    const list = (title, names, kind) => {
      const box = el('div', { className: 'object-list' }, el('h3', { textContent: title }));
      for (const name of names)
        box.append(el('button', { className: 'object-link', textContent: name, onclick: () => this.open(kind, name) }));
      return box;
    };
    container.append(list('Effects', (doc.effects || []).map((e) => e.name), 'effect'));
    container.append(this.createForm('effect'));
    container.append(list('Programs', (doc.shaders || []).map((p) => p.fragment_shader_filename), 'program'));
    container.append(this.createForm('program'));
  }

  // A small form that makes a new effect (a name and a program) or a new program (its shader files).
  createForm(kind) {
    const form = el('form', { className: 'create' });
    const first = el('input', { id: `new-${kind}-name`, placeholder: kind === 'effect' ? 'effect name' : 'resources/shaders/new.frag' });
    const second =
      kind === 'effect'
        ? el('select', { id: 'new-effect-program' }, ...(this.store.doc.shaders || []).map((p) => el('option', { value: p.fragment_shader_filename, textContent: p.fragment_shader_filename })))
        : el('input', { id: 'new-program-vertex', placeholder: 'vertex shader (default: the usual one)' });
    form.append(first, second, el('button', { type: 'submit', textContent: kind === 'effect' ? '+ effect' : '+ program' }));
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      const name = first.value.trim();
      if (!name) return first.focus();
      if (kind === 'effect') {
        let effect = null;
        this.edit('New effect', (doc) => (effect = D.newEffect(doc, name, second.value)));
        this.open('effect', effect.name);
      } else {
        let program = null;
        this.edit('New program', (doc) => (program = D.newProgram(doc, name, second.value.trim())));
        if (!program) return this.notice(`a program "${name}" exists already`, 'error');
        this.open('program', name);
      }
    });
    return form;
  }

  // Shows an effect's or a program's form in place of the selection's.
  open(kind, name) {
    this.store.clearSelection();
    this.opened = { kind, name };
    this.selectionChanged();
  }

  // Back to the selection's form, or the production's.
  close() {
    this.opened = null;
  }

  appendEffectForm(container, name, common) {
    const doc = this.store.doc;
    const index = (doc.effects || []).findIndex((e) => e.name === name);
    if (index < 0) return;
    const effect = doc.effects[index];
    renderProperties(container, {
      ...common,
      append: true,
      prefix: 'effect',
      title: 'Effect ' + effect.name,
      target: effect,
      path: ['effects', index],
      order: ['name', 'program', 'scene', 'textures', 'font_textures', 'effects', 'feedback', 'screen_texture'],
      onChange: (key, value) =>
        this.edit('Change effect', (d) => {
          if (key === 'name') {
            for (const e of d.events) if (e.type === 1 && e.effect === effect.name) e.effect = value;
            for (const other of d.effects) if (Array.isArray(other.effects)) other.effects = other.effects.map((n) => (n === effect.name ? value : n));
            if (this.opened && this.opened.kind === 'effect') this.opened.name = value;
          }
          effect[key] = value;
        }),
    });
    this.appendCompileMessages(container, effect.program);
    const program = (doc.shaders || []).find((p) => p.fragment_shader_filename === effect.program);
    if (program) this.appendProgramForm(container, program.fragment_shader_filename, common);
  }

  appendProgramForm(container, name, common) {
    const doc = this.store.doc;
    const index = (doc.shaders || []).findIndex((p) => p.fragment_shader_filename === name);
    if (index < 0) return;
    const program = doc.shaders[index];
    renderProperties(container, {
      ...common,
      append: true,
      prefix: 'program',
      title: 'Program ' + name,
      target: program,
      path: ['shaders', index],
      order: ['fragment_shader_filename', 'vertex_shader_filename'],
      onChange: (key, value) =>
        this.edit('Change program', (d) => {
          // The fragment shader names the program: effects follow a rename.
          if (key === 'fragment_shader_filename') {
            for (const e of d.effects || []) if (e.program === program.fragment_shader_filename) e.program = value;
            if (this.opened && this.opened.kind === 'program') this.opened.name = value;
          }
          program[key] = value;
        }),
    });
    if (!this.store.primaryEvent()) this.appendCompileMessages(container, name);
  }

  // The compiler's messages for a program that failed, beside the form that uses it.
  appendCompileMessages(container, program) {
    const result = this.programs().find((p) => p.program === program);
    if (result && !result.ok)
      container.append(...compileLines([result]).map((l) => el('div', { className: 'message compile ' + l.severity, textContent: l.text })));
  }

  // A group event shows its group's form below its own: the group's name and members.
  appendGroupForm(container, event, common) {
    const index = (this.store.doc.event_groups || []).findIndex((g) => g.name === event.group);
    if (index < 0) return;
    renderProperties(container, {
      ...common,
      append: true,
      prefix: 'group',
      suggestions: () => null,
      title: 'Group ' + event.group,
      target: this.store.doc.event_groups[index],
      path: ['event_groups', index],
      order: ['name', 'events'],
      onChange: (key, value) =>
        this.edit('Change group', (doc) => {
          const group = doc.event_groups[index];
          if (key === 'name') for (const e of doc.events) if (e.type === D.GROUP && e.group === group.name) e.group = value;
          group[key] = value;
        }),
    });
  }
}
