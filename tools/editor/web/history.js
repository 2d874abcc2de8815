// Undo and redo over whole snapshots of the document: its text (the same text the page sends
// to the server, so a step costs one serialisation and restoring it is exact) and the page's
// ids of its events, so a selection outlives the steps.
export class History {
  constructor(limit = 500) {
    this.limit = limit;
    this.past = [];
    this.future = [];
  }

  record(previous) {
    this.past.push(previous);
    if (this.past.length > this.limit) this.past.shift();
    this.future = [];
  }

  undo(current) {
    if (!this.past.length) return null;
    this.future.push(current);
    return this.past.pop();
  }

  redo(current) {
    if (!this.future.length) return null;
    this.past.push(current);
    return this.future.pop();
  }
}
