#include "http/Page.h"

namespace http {

const std::string& PageHtml() {
  static const std::string kHtml = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>QM471</title>
<link rel="stylesheet" href="/app.css">
<script src="/app.js" defer></script>
</head>
<body>
<main>
<h1>QM471</h1>
<p id="status" role="status" aria-live="polite">Reading…</p>
<div id="converters"></div>
<p><a href="/records/">Record files</a> · <a href="/metrics">Metrics</a></p>
</main>
</body>
</html>
)";
  return kHtml;
}

// Each converter a section with its four channels in a table, refreshed
// every second from /api/state; a reading that is not intact shows its
// problem, never an old value as if it were new.
const std::string& PageScript() {
  static const std::string kScript = R"('use strict';
const converters = document.getElementById('converters');
const status = document.getElementById('status');
const sections = new Map();

function cell(row, text, header) {
  const c = document.createElement(header ? 'th' : 'td');
  if (header) c.scope = 'row';
  c.textContent = text;
  row.appendChild(c);
  return c;
}

function section(c) {
  let s = sections.get(c.id);
  if (s) return s;
  const root = document.createElement('section');
  root.setAttribute('aria-labelledby', 'h' + c.id);
  const h = document.createElement('h2');
  h.id = 'h' + c.id;
  h.textContent = c.name ? c.name + ' (IDA:' + c.id + ')' : 'IDA:' + c.id;
  root.appendChild(h);
  const table = document.createElement('table');
  const caption = document.createElement('caption');
  caption.textContent = 'Channels of ' + h.textContent;
  table.appendChild(caption);
  const head = table.createTHead().insertRow();
  for (const t of ['Channel', 'Value', 'Size']) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = t;
    head.appendChild(th);
  }
  const body = table.createTBody();
  const values = [], classes = [];
  for (const ch of c.channels) {
    const row = body.insertRow();
    cell(row, ch.name, true);
    values.push(cell(row, ''));
    classes.push(cell(row, ''));
  }
  root.appendChild(table);
  const when = document.createElement('p');
  const problem = document.createElement('p');
  problem.className = 'problem';
  problem.setAttribute('role', 'alert');
  root.appendChild(when);
  root.appendChild(problem);
  converters.appendChild(root);
  s = {values, classes, when, problem};
  sections.set(c.id, s);
  return s;
}

function show(state) {
  for (const c of state.converters) {
    const s = section(c);
    c.channels.forEach((ch, i) => {
      s.values[i].textContent = ch.value === null ? '—' : ch.value.toFixed(2) + (ch.unit ? ' ' + ch.unit : '');
      s.classes[i].textContent = ch.class === null ? '' : ch.class;
    });
    s.when.textContent = c.time === null ? 'No reading yet.' : 'Read at ' + new Date(c.time * 1000).toLocaleString();
    s.problem.textContent = c.intact ? '' : c.problem;
  }
  status.textContent = 'Up to date.';
}

async function refresh() {
  try {
    const answer = await fetch('/api/state', {cache: 'no-store'});
    if (!answer.ok) throw new Error(answer.status);
    show(await answer.json());
  } catch (e) {
    status.textContent = 'The service does not answer.';
  }
}

refresh();
setInterval(refresh, 1000);
)";
  return kScript;
}

const std::string& PageStyle() {
  static const std::string kStyle = R"(body { font-family: sans-serif; margin: 0; padding: 1em; }
main { max-width: 40em; margin: auto; }
table { border-collapse: collapse; width: 100%; margin: 0.5em 0; }
th, td { text-align: left; padding: 0.3em 0.6em; border-bottom: 1px solid #ccc; }
td:nth-child(2) { font-variant-numeric: tabular-nums; }
caption { text-align: left; font-weight: bold; }
.problem { color: #a00; }
)";
  return kStyle;
}

}  // namespace http
