// The stage's compile results of the programs, as the status reports them: per program
// {program, ok, messages: [{file, line, severity, text}]}.

// Names of the effects whose program did not compile.
export function programProblems(doc, programs) {
  const failing = new Set(programs.filter((p) => p && !p.ok).map((p) => p.program));
  return new Set((doc.effects || []).filter((e) => failing.has(e.program)).map((e) => e.name));
}

// One line per message, "file:line: text", for programs that did not compile.
export function compileLines(programs) {
  const lines = [];
  for (const p of programs) {
    if (!p || p.ok) continue;
    const messages = Array.isArray(p.messages) && p.messages.length ? p.messages : [{ text: 'does not compile', severity: 'error' }];
    for (const m of messages) {
      const place = m.file ? `${m.file}${m.line ? ':' + m.line : ''}` : p.program;
      lines.push({ severity: m.severity === 'warning' ? 'warning' : 'error', text: `${place}: ${m.text}` });
    }
  }
  return lines;
}
