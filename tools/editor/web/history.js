// Undo and redo over whole documents, kept as their text: the same text the page sends to the
// server, so a step costs one serialisation and restoring it is exact.
export class History {
  constructor(limit = 500) {
    this.limit = limit;
    this.past = [];
    this.future = [];
  }

  record(previousText) {
    this.past.push(previousText);
    if (this.past.length > this.limit) this.past.shift();
    this.future = [];
  }

  undo(currentText) {
    if (!this.past.length) return null;
    this.future.push(currentText);
    return this.past.pop();
  }

  redo(currentText) {
    if (!this.future.length) return null;
    this.past.push(currentText);
    return this.future.pop();
  }
}
