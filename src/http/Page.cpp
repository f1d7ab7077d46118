/*
 * Holds the web page as three constant texts and hands each out by reference. The HTML is a frame
 * with empty places; the script finds them by their ids, fills them from the service's JSON and
 * builds a card for each converter; the style gives the look of the classes and attributes the
 * script sets. Data flows from a state message to the cards and the summary, and a card, once
 * made, asks for its own trend and draws it. The ids, class names and the canvas height are shared
 * between the texts, so a change to one of them has to be made in each text that uses it.
 */
#include "http/Page.h"

namespace http {

// The text is built on the first call and kept in a local static, whose initialisation C++ makes
// once even when several threads call together; later calls return the same object. The same holds
// for the script and the style below. Each is a raw string, which ends at the first closing
// parenthesis followed directly by a double quote, so that pair must not occur inside the text.
// The script keeps clear of it by quoting with single quotes.
const std::string& PageHtml() {
  // The script is loaded with `defer`, so it runs after the document is parsed; without that, its
  // first lines would look up `converters`, `status` and `absent` before they exist and get null.
  // "Reading…" stands until the first state arrives or the service fails to answer. The `sizes`
  // note is complete in words and is replaced by one with the bounds in volts when a state carries
  // them. The list `absent` is written without a space between its tags, because the style hides
  // it only while it is truly empty. The summary is a polite live region, so screen readers
  // announce its changes without interrupting.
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
<div id="summary" role="status" aria-live="polite"><p id="status">Reading…</p><ul id="absent"></ul></div>
<div id="converters"></div>
<p class="note" id="sizes">Size: the class the record gives each reading, S small, M middle, L large.</p>
<p><a href="/records/">Record files</a> · <a href="/metrics">Metrics</a></p>
</main>
</body>
</html>
)";
  // Nothing in the text depends on the request or on the converters, so one object serves every
  // caller. The reference stays good until the program's statics are destroyed, and callers need
  // no copy.
  return kHtml;
}

// The net's summary at the top (its converters, which do not answer and
// since when, the net's cycle, the broker), then each converter a card
// with its four channels, live from /api/events (polling /api/state where
// a browser has no event source), and its trend of the last hour, day or
// week from /api/trend as the least and most of each channel, a panel for
// each unit. A reading that is not intact shows its problem, and the last
// values greyed with their time, never as current.
const std::string& PageScript() {
  // Each state goes through show, which gets a card from section, keyed by the converter's id.
  // Only the first state with an id builds the card, so its title, channel names and panels keep
  // what that state said, while later ones change values, classes and messages. The card must be
  // in `sections` before trend is called, since trend returns at once for an id it does not find
  // there. trend sets `drawn` before it waits for the answer, so states arriving meanwhile do not
  // each start another request: the next follows after more than 2 s for the hour, 60 s for longer
  // spans.
  static const std::string kScript = R"('use strict';
const converters = document.getElementById('converters');
const status = document.getElementById('status');
const absent = document.getElementById('absent');
const sections = new Map();
const colours = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd'];
const spans = [['Last hour', 3600], ['Last day', 86400], ['Last week', 604800]];

function named(c) { return c.name ? c.name : 'IDA:' + c.id; }
function clock(seconds) { return new Date(seconds * 1000).toLocaleTimeString(); }
function when(seconds) {
  const d = new Date(seconds * 1000);
  return d.toDateString() === new Date().toDateString() ? d.toLocaleTimeString() : d.toLocaleString();
}

function cell(row, text, header) {
  const c = document.createElement(header ? 'th' : 'td');
  if (header) c.scope = 'row';
  c.textContent = text;
  row.appendChild(c);
  return c;
}

// The channels grouped by unit, in their order: a panel each.
function units(channels) {
  const groups = [];
  channels.forEach((ch, i) => {
    let g = groups.find(x => x.unit === ch.unit);
    if (!g) groups.push(g = {unit: ch.unit, channels: []});
    g.channels.push(i);
  });
  return groups;
}

function section(c) {
  let s = sections.get(c.id);
  if (s) return s;
  const root = document.createElement('section');
  root.className = 'card';
  root.setAttribute('aria-labelledby', 'h' + c.id);
  const h = document.createElement('h2');
  h.id = 'h' + c.id;
  h.textContent = named(c);
  root.appendChild(h);
  if (c.name) {
    const id = document.createElement('p');
    id.className = 'id';
    id.textContent = 'IDA:' + c.id;
    root.appendChild(id);
  }
  const table = document.createElement('table');
  table.setAttribute('aria-labelledby', h.id);
  const head = table.createTHead().insertRow();
  for (const [t, title] of [['Channel', ''], ['Value', ''], ['Size', 'The class the record gives the reading: S, M or L']]) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = t;
    if (title) th.title = title;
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
  const read = document.createElement('p');
  read.className = 'when';
  const problem = document.createElement('p');
  problem.className = 'problem';
  problem.setAttribute('role', 'alert');
  root.appendChild(read);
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
  const panels = units(c.channels).map(g => {
    const canvas = document.createElement('canvas');
    canvas.setAttribute('role', 'img');
    canvas.width = 600;
    canvas.height = 110;
    figure.appendChild(canvas);
    return {unit: g.unit, channels: g.channels, canvas};
  });
  const legend = document.createElement('figcaption');
  figure.appendChild(legend);
  root.appendChild(figure);
  converters.appendChild(root);
  s = {id: c.id, title: named(c), channels: c.channels, values, classes, read, problem, panels, legend, span: 3600,
       drawn: 0};
  sections.set(c.id, s);
  trend(c.id);
  return s;
}

function summary(state) {
  const all = state.converters.length;
  const away = state.converters.filter(c => !c.intact);
  let text = all + (all === 1 ? ' converter' : ' converters') + ': ' +
             (away.length === 0 ? (all === 1 ? 'read' : 'all read') : (all - away.length) + ' read');
  if (state.net.time !== null) text += ' at ' + clock(state.net.time);
  if (state.net.cycle !== null) text += ', a cycle of ' + Math.round(state.net.cycle * 1000) + ' ms';
  text += '.';
  if (state.broker) text += ' Broker ' + state.broker.name + (state.broker.connected ? ': connected.' : ': not reached.');
  status.textContent = text;
  absent.replaceChildren(...away.map(c => {
    const li = document.createElement('li');
    li.textContent = named(c) + (c.time === null ? ': no reading yet.' :
                                 ': no reading since ' + when(c.since !== null ? c.since : c.time) + '.');
    return li;
  }));
}

function show(state) {
  for (const c of state.converters) {
    const s = section(c);
    // A value not read in the last cycle is the last good one, greyed, with
    // its time: never shown as current.
    const stale = !c.intact && c.read !== null;
    c.channels.forEach((ch, i) => {
      const text = ch.value === null ? '—' : ch.value.toFixed(2) + (ch.unit ? ' ' + ch.unit : '');
      s.values[i].textContent = text;
      s.values[i].classList.toggle('stale', stale);
      s.values[i].setAttribute('aria-label', 'Channel ' + ch.channel + (ch.name !== ch.channel ? ' (' + ch.name + ')' : '') +
                               ': ' + text + (stale ? ', not current: read at ' + when(c.read) : ''));
      s.classes[i].textContent = ch.class === null ? '' : ch.class;
      s.classes[i].classList.toggle('stale', stale);
    });
    s.read.textContent = c.time === null ? 'No reading yet.' :
                         c.intact ? 'Read at ' + when(c.time) + '.' :
                         c.read === null ? 'Not read yet.' : 'Not read since ' + when(c.since !== null ? c.since : c.time) +
                                                             '; the values shown are of ' + when(c.read) + '.';
    s.read.classList.toggle('stale', stale);
    s.problem.textContent = c.intact ? '' : c.problem;
    // The trend follows: each second over an hour, each minute longer.
    if (Date.now() - s.drawn > (s.span <= 3600 ? 2000 : 60000)) trend(c.id);
  }
  summary(state);
  const sizes = document.getElementById('sizes');
  if (state.sizes) {
    sizes.textContent = 'Size: the class the record gives each reading: S below ' + state.sizes.s_below.toFixed(2) +
                        ' V, L above ' + state.sizes.l_above.toFixed(2) + ' V, M between.';
  }
}

async function trend(id) {
  const s = sections.get(id);
  if (!s) return;
  s.drawn = Date.now();
  const to = Date.now() / 1000, from = to - s.span;
  try {
    const answer = await fetch('/api/trend?converter=' + encodeURIComponent(id) + '&from=' + from + '&to=' + to +
                               '&points=600', {cache: 'no-store'});
    if (!answer.ok) throw new Error(answer.status);
    draw(s, await answer.json());
  } catch (e) {
    s.legend.textContent = 'No trend: the service does not answer.';
  }
}

// One unit's panel: its own range, labelled in its unit; a stretch without
// readings (a fault, the service stopped) shaded; the time axis from the
// first reading there is when the span holds less.
function panel(s, p, t, from, span) {
  // Drawn at the size it is shown, in the screen's pixels: labels as large
  // on a phone as on a desktop.
  const ratio = window.devicePixelRatio || 1, w = p.canvas.clientWidth || 600, h = 84;
  p.canvas.width = Math.round(w * ratio);
  p.canvas.height = Math.round(h * ratio);
  const g = p.canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, w, h);
  let lo = Infinity, hi = -Infinity;
  for (const ch of p.channels) {
    for (const v of t.min[ch]) lo = Math.min(lo, v);
    for (const v of t.max[ch]) hi = Math.max(hi, v);
  }
  if (hi - lo < 1e-9) { lo -= 0.5; hi += 0.5; }
  const unit = p.unit ? ' ' + p.unit : '';
  const left = 64, bottom = 18, top = 8;
  const x = v => left + (v - from) / (t.to - from) * (w - left);
  const y = v => h - bottom - (v - lo) / (hi - lo) * (h - bottom - top);
  // The stretches without readings, shaded: between two buckets further
  // apart than a few, and from the last one to now.
  const bucket = (t.to - t.from) / 600;
  g.fillStyle = '#f6d0d0';
  for (let i = 1; i < t.t.length; ++i) {
    if (t.t[i] - t.t[i - 1] > 2.5 * bucket) g.fillRect(x(t.t[i - 1]), top, x(t.t[i]) - x(t.t[i - 1]), h - bottom - top);
  }
  if (t.to - t.t[t.t.length - 1] > Math.max(2.5 * bucket, 3)) {
    g.fillRect(x(t.t[t.t.length - 1]), top, w - x(t.t[t.t.length - 1]), h - bottom - top);
  }
  g.fillStyle = '#444';
  g.font = '11px sans-serif';
  g.fillText(hi.toFixed(2) + unit, 2, top + 10);
  g.fillText(lo.toFixed(2) + unit, 2, h - bottom);
  g.fillText(when(from), left, h - 4);
  const now = 'now';
  g.fillText(now, w - g.measureText(now).width - 2, h - 4);
  for (const ch of p.channels) {
    g.fillStyle = colours[ch] + '55';
    g.strokeStyle = colours[ch];
    for (let i = 0; i < t.t.length; ++i) {
      const high = y(t.max[ch][i]), low = y(t.min[ch][i]);
      g.fillRect(x(t.t[i]) - 0.5, high, 1.5, Math.max(1, low - high));
    }
    // A bucket without rows is a gap in the line, not a slope across it.
    g.beginPath();
    for (let i = 0; i < t.t.length; ++i) {
      const mid = y((t.min[ch][i] + t.max[ch][i]) / 2);
      if (i === 0 || t.t[i] - t.t[i - 1] > 2.5 * bucket) g.moveTo(x(t.t[i]), mid); else g.lineTo(x(t.t[i]), mid);
    }
    g.stroke();
  }
  const range = lo.toFixed(2) + unit + ' to ' + hi.toFixed(2) + unit;
  p.canvas.setAttribute('aria-label', 'Trend of ' + s.title + ' over the ' + span + ', values from ' + range +
                        ' (' + p.channels.map(ch => s.channels[ch].name).join(', ') + ')');
  return p.channels.map(ch => s.channels[ch].name).join(', ') + ' from ' + range;
}

function draw(s, t) {
  const span = spans.find(x => x[1] === s.span)[0].toLowerCase();
  if (t.t.length === 0) {
    for (const p of s.panels) {
      p.canvas.getContext('2d').clearRect(0, 0, p.canvas.width, p.canvas.height);
      p.canvas.setAttribute('aria-label', 'Trend of ' + s.title + ': no readings in the ' + span);
    }
    s.legend.textContent = 'No readings in the ' + span + '.';
    return;
  }
  // Fitted to what there is: a span that holds less starts at its first
  // reading, not a sliver at the right.
  const from = Math.max(t.from, t.t[0] - (t.to - t.t[0]) * 0.02);
  const parts = s.panels.map(p => panel(s, p, t, from, span));
  s.legend.textContent = (from > t.from + 1 ? 'Since ' + when(t.t[0]) : 'The ' + span) + ': ' + parts.join('; ') +
                         '. Shaded: no readings.';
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
  // In the script's panel, 600 is both the `points` asked of the service and the divisor for the
  // bucket width, so the two must change together. An hour gives buckets of 6 s, and readings more
  // than 15 s apart count as a gap; a day gives 144 s and 360 s. draw fits the axis: if the first
  // reading is 600 s old, the axis starts 612 s back, 2 % earlier, and the legend says "Since". A
  // flat line at 5 gets the range 4.5 to 5.5, which avoids dividing by zero. A card's `span` must
  // be one of `spans`, or draw finds no label for it.
  return kScript;
}

// Gives the look that the script switches by state: it toggles the class `stale` on values that
// are not current, and sets `aria-pressed` on the span buttons, which the style reads directly, so
// the pressed look and what a screen reader hears cannot drift apart.
const std::string& PageStyle() {
  // The canvas height of 84px goes with `h = 84` in the script's panel, which sets the pixel size
  // from it; if only one changes, the drawing is stretched. The width of 100% is what panel reads
  // back as `clientWidth`. `td:nth-child(2)` is the Value column, because the channel name before
  // it is a `th` and counts as the first child; its digits have equal widths, so numbers do not
  // shift as they are updated. `#absent:empty` hides the list again when every converter is read
  // and the script has replaced its items with none.
  static const std::string kStyle = R"(body { font-family: sans-serif; margin: 0; padding: 0.6em; }
main { max-width: 80em; margin: auto; }
h1 { font-size: 1.3em; margin: 0.2em 0; }
#summary { background: #f2f4f7; border-radius: 6px; padding: 0.4em 0.7em; margin-bottom: 0.6em; }
#summary p { margin: 0; }
#absent { margin: 0.2em 0 0; padding-left: 1.2em; color: #a00; }
#absent:empty { display: none; }
#converters { display: grid; grid-template-columns: repeat(auto-fill, minmax(20em, 1fr)); gap: 0.6em; }
.card { border: 1px solid #ccc; border-radius: 6px; padding: 0.4em 0.6em; }
.card h2 { font-size: 1.05em; margin: 0; }
.card .id { font-size: 0.8em; color: #555; margin: 0; }
table { border-collapse: collapse; width: 100%; margin: 0.3em 0; }
th, td { text-align: left; padding: 0.12em 0.4em; border-bottom: 1px solid #ddd; }
thead th { font-size: 0.8em; color: #555; }
td:nth-child(2) { font-variant-numeric: tabular-nums; }
.stale { color: #888; font-style: italic; }
.when, .problem { margin: 0.15em 0; font-size: 0.85em; }
figure { margin: 0.3em 0 0; }
canvas { display: block; width: 100%; height: 84px; border: 1px solid #ddd; margin-top: 0.2em; box-sizing: border-box; }
figcaption { font-size: 0.8em; color: #444; }
button { font: inherit; font-size: 0.8em; padding: 0.15em 0.6em; margin: 0 0.3em 0.1em 0; }
button[aria-pressed="true"] { background: #1f3b5a; color: #fff; }
.problem { color: #a00; }
.note { font-size: 0.85em; color: #444; }
)";
  // As with the other two texts, an edit shows only after the program is built and started again,
  // since the string is made once from the literal and not read from disk.
  return kStyle;
}

}  // namespace http
