/*
 * Holds the browser's side of the server as three constant texts: the page, its script and its
 * style. The page is an empty frame; the script fills it from JSON, building a section when a
 * converter first appears in the state and updating that section afterwards. Values come by event
 * stream or polling, trends by separate requests. The three texts depend on each other through
 * element ids, class names and attributes, and on the server through its paths and JSON field
 * names, so a name changed in one has to change in the others.
 */
#include "http/Page.h"

namespace http {

// The string is built at the first call and shared by all later ones. C++ makes that
// initialisation thread-safe, which matters because the server's pool threads may ask for it
// together. The reference stays valid until the program ends.
const std::string& PageHtml() {
  // The script looks up "status" and "converters" as soon as it starts, so both ids must stay, and
  // `defer` must too: it holds the script back until the elements exist. In this raw literal, as
  // in the others, a closing parenthesis followed by a double quote would end the text.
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

// Each converter a section with its four channels in a table, live from
// /api/events (polling /api/state where a browser has no event source),
// and its trend of the last hour, day or week drawn from /api/trend as the
// least and most of each channel. A reading that is not intact shows its
// problem, never an old value as if it were new.
const std::string& PageScript() {
  // Each state goes to show, which gets or builds the section and refreshes its trend once the
  // last drawing is over 2000 ms old for the hour, 60000 ms for longer spans. section must store
  // its entry in the map before calling trend, which looks it up there. Names are set as
  // textContent, so markup characters in them appear as typed. The trend's window ends at the
  // browser's clock, not the server's. After an error the event source reconnects by itself; the
  // handler only changes the status line.
  static const std::string kScript = R"('use strict';
const converters = document.getElementById('converters');
const status = document.getElementById('status');
const sections = new Map();
const colours = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd'];
const spans = [['Last hour', 3600], ['Last day', 86400], ['Last week', 604800]];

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
  c.channels.forEach((ch, i) => {
    const row = body.insertRow();
    const name = cell(row, ch.name, true);
    name.style.borderLeft = '0.4em solid ' + colours[i];
    values.push(cell(row, ''));
    classes.push(cell(row, ''));
  });
  root.appendChild(table);
  const when = document.createElement('p');
  const problem = document.createElement('p');
  problem.className = 'problem';
  problem.setAttribute('role', 'alert');
  root.appendChild(when);
  root.appendChild(problem);
  const figure = document.createElement('figure');
  const bar = document.createElement('div');
  bar.setAttribute('role', 'group');
  bar.setAttribute('aria-label', 'Trend span');
  const buttons = spans.map(([label, seconds]) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.setAttribute('aria-pressed', seconds === 3600 ? 'true' : 'false');
    b.addEventListener('click', () => {
      s.span = seconds;
      buttons.forEach(o => o.setAttribute('aria-pressed', o === b ? 'true' : 'false'));
      trend(c.id);
    });
    bar.appendChild(b);
    return b;
  });
  figure.appendChild(bar);
  const canvas = document.createElement('canvas');
  canvas.setAttribute('role', 'img');
  canvas.width = 600;
  canvas.height = 220;
  figure.appendChild(canvas);
  const legend = document.createElement('figcaption');
  figure.appendChild(legend);
  root.appendChild(figure);
  converters.appendChild(root);
  s = {id: c.id, title: h.textContent, channels: c.channels, values, classes, when, problem, canvas, legend,
       span: 3600, drawn: 0};
  sections.set(c.id, s);
  trend(c.id);
  return s;
}

function show(state) {
  for (const c of state.converters) {
    const s = section(c);
    c.channels.forEach((ch, i) => {
      const text = ch.value === null ? '—' : ch.value.toFixed(2) + (ch.unit ? ' ' + ch.unit : '');
      s.values[i].textContent = text;
      s.values[i].setAttribute('aria-label', 'Channel ' + ch.channel + (ch.name !== ch.channel ? ' (' + ch.name + ')' : '') +
                               ': ' + text);
      s.classes[i].textContent = ch.class === null ? '' : ch.class;
    });
    s.when.textContent = c.time === null ? 'No reading yet.' : 'Read at ' + new Date(c.time * 1000).toLocaleString();
    s.problem.textContent = c.intact ? '' : c.problem;
    // The trend follows: each second over an hour, each minute longer.
    if (Date.now() - s.drawn > (s.span <= 3600 ? 2000 : 60000)) trend(c.id);
  }
  status.textContent = 'Up to date.';
}

async function trend(id) {
  const s = sections.get(id);
  if (!s) return;
  s.drawn = Date.now();
  const to = Date.now() / 1000, from = to - s.span;
  try {
    const answer = await fetch('/api/trend?converter=' + encodeURIComponent(id) + '&from=' + from + '&to=' + to +
                               '&points=' + s.canvas.width, {cache: 'no-store'});
    if (!answer.ok) throw new Error(answer.status);
    draw(s, await answer.json());
  } catch (e) {
    s.legend.textContent = 'No trend: the service does not answer.';
  }
}

function draw(s, t) {
  const g = s.canvas.getContext('2d'), w = s.canvas.width, h = s.canvas.height;
  g.clearRect(0, 0, w, h);
  let lo = Infinity, hi = -Infinity;
  for (let ch = 0; ch < 4; ++ch) {
    for (const v of t.min[ch]) lo = Math.min(lo, v);
    for (const v of t.max[ch]) hi = Math.max(hi, v);
  }
  const span = spans.find(x => x[1] === s.span)[0].toLowerCase();
  if (t.t.length === 0) {
    s.legend.textContent = 'No readings in the ' + span + '.';
    s.canvas.setAttribute('aria-label', 'Trend of ' + s.title + ': no readings in the ' + span);
    return;
  }
  if (hi - lo < 1e-9) { lo -= 0.5; hi += 0.5; }
  const left = 44, bottom = 18;
  const x = v => left + (v - t.from) / (t.to - t.from) * (w - left), y = v => h - bottom - (v - lo) / (hi - lo) * (h - bottom - 8);
  g.fillStyle = '#444';
  g.font = '12px sans-serif';
  g.fillText(hi.toFixed(2), 2, 14);
  g.fillText(lo.toFixed(2), 2, h - bottom);
  g.fillText(new Date(t.from * 1000).toLocaleString(), left, h - 4);
  const now = 'now';
  g.fillText(now, w - g.measureText(now).width - 2, h - 4);
  // A bucket without rows is a gap in the line, not a slope across it.
  const bucket = (t.to - t.from) / w;
  for (let ch = 0; ch < 4; ++ch) {
    g.fillStyle = colours[ch] + '55';
    g.strokeStyle = colours[ch];
    for (let i = 0; i < t.t.length; ++i) {
      const top = y(t.max[ch][i]), low = y(t.min[ch][i]);
      g.fillRect(x(t.t[i]) - 0.5, top, 1.5, Math.max(1, low - top));
    }
    g.beginPath();
    for (let i = 0; i < t.t.length; ++i) {
      const mid = y((t.min[ch][i] + t.max[ch][i]) / 2);
      if (i === 0 || t.t[i] - t.t[i - 1] > 2.5 * bucket) g.moveTo(x(t.t[i]), mid); else g.lineTo(x(t.t[i]), mid);
    }
    g.stroke();
  }
  s.legend.textContent = s.channels.map(c => c.name).join(', ') + ': ' + span + ', from ' + lo.toFixed(2) + ' to ' +
                         hi.toFixed(2) + '.';
  s.canvas.setAttribute('aria-label', 'Trend of ' + s.title + ' over the ' + span + ', values from ' + lo.toFixed(2) +
                        ' to ' + hi.toFixed(2));
}

async function poll() {
  try {
    const answer = await fetch('/api/state', {cache: 'no-store'});
    if (!answer.ok) throw new Error(answer.status);
    show(await answer.json());
  } catch (e) {
    status.textContent = 'The service does not answer.';
  }
}

if (window.EventSource) {
  const events = new EventSource('/api/events');
  events.onmessage = m => show(JSON.parse(m.data));
  events.onerror = () => { status.textContent = 'The service does not answer; trying again.'; };
} else {
  poll();
  setInterval(poll, 1000);
}
)";
  // In the drawing, the canvas's 600 pixels are also the points asked for, within the server's
  // limit of 2000. An hour thus has buckets of 6 s, and the line breaks where points lie more than
  // 15 s apart; for a day it is 144 s and 360 s. A flat trend is widened before scaling, 5.00 to
  // the range 4.50 to 5.50, because the height is divided by the range.
  return kScript;
}

// The record list links to this style too, so a change shows on both pages. The pressed button is
// coloured by the aria-pressed attribute the script sets, which keeps the look and what a screen
// reader announces in step. The second td is the Size column, as each row's first cell is a th.
// The canvas is only stretched to the page's width: its drawing keeps the 600 by 220 pixels the
// script reckons with.
const std::string& PageStyle() {
  static const std::string kStyle = R"(body { font-family: sans-serif; margin: 0; padding: 1em; }
main { max-width: 40em; margin: auto; }
table { border-collapse: collapse; width: 100%; margin: 0.5em 0; }
th, td { text-align: left; padding: 0.3em 0.6em; border-bottom: 1px solid #ccc; }
td:nth-child(2) { font-variant-numeric: tabular-nums; }
caption { text-align: left; font-weight: bold; }
figure { margin: 0.5em 0 1.5em; }
canvas { width: 100%; height: auto; border: 1px solid #ccc; }
button { font: inherit; padding: 0.3em 0.8em; margin: 0 0.3em 0.3em 0; }
button[aria-pressed="true"] { background: #1f3b5a; color: #fff; }
.problem { color: #a00; }
)";
  return kStyle;
}

}  // namespace http
