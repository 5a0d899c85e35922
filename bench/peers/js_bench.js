// The benchmark workload rendered with one of the JavaScript template engines, for
// comparison with the plug-in.
//
//   node js_bench.js ENGINE ROWS_JSON OUT_HTML REPS     ENGINE: mustache, nunjucks, handlebars
//
// Reads the rows from the workload's JSON file (not timed) as an array of objects holding
// only name, depth, total and hit, compiles the template and renders it once on a few
// rows (not timed, so that the first timed run does not pay for compiling), then REPS
// times renders all rows; prints "ENGINE N ns_per_row" (the median run) and writes one
// run's HTML to OUT_HTML.
'use strict';

const fs = require('fs');

// %.0f of C: half to even on the exact binary value. x - floor(x) is exact for the
// values here, so the halfway case is seen exactly; toFixed and Math.round would round
// it up.
function percentText(hit, total) {
  const x = (hit * 100) / total;
  const f = Math.floor(x);
  const d = x - f;
  return String(d > 0.5 || (d === 0.5 && f % 2 === 1) ? f + 1 : f);
}

// What in_bargraph computes: the blue width, the quotient first, truncated.
function blueWidth(hit, total) {
  return total === 0 ? 0 : Math.trunc((hit / total) * 50);
}

// Each engine: a function that compiles its template and returns render(rows) -> string.
const engines = {
  // Logic-less: the template holds the HTML and the cases as sections; the values and the
  // conditions come from functions of the view, which mustache calls with the row as
  // `this` (the data itself stays name/depth/total/hit). The indent is a section over a
  // list of depth entries.
  mustache() {
    const Mustache = require('mustache');
    const template =
      '<table >\n' +
      '{{#rows}} <tr>  <td > {{#indent}} . . . {{/indent}}{{name}} </td>' +
      ' <td > {{hit}}/{{total}} </td>' +
      ' <td > {{#no_total}}&nbsp; 0%{{/no_total}}{{^no_total}}{{percent}}%{{/no_total}} </td>' +
      ' <td > &nbsp;{{#has_blue}}<img src="blue.gif" width={{blue}} height="6" border=0>{{/has_blue}}' +
      '{{#has_red}}<img src="red.gif" width={{red}} height=6 border=0>{{/has_red}}&nbsp; </td> </tr>\n' +
      '{{/rows}} </tr> \n' +
      '</table>\n';
    Mustache.parse(template);
    const helpers = {
      indent() { return new Array(this.depth).fill(true); },
      no_total() { return this.total === 0; },
      percent() { return percentText(this.hit, this.total); },
      blue() { return blueWidth(this.hit, this.total); },
      red() { return 50 - blueWidth(this.hit, this.total); },
      has_blue() { return blueWidth(this.hit, this.total) > 0; },
      has_red() { return blueWidth(this.hit, this.total) < 50; },
    };
    return (rows) => Mustache.render(template, { ...helpers, rows });
  },

  // Jinja's language: the indent loop, the bar width and its three cases are in the
  // template. It has no printf-like filter and its round filter rounds half up, so the
  // template rounds half to even itself from floor.
  nunjucks() {
    const nunjucks = require('nunjucks');
    const source =
      '<table >\n' +
      '{% for r in rows %}' +
      ' <tr>  <td > {% for d in range(0, r.depth) %} . . . {% endfor %}{{ r.name }} </td>' +
      ' <td > {{ r.hit }}/{{ r.total }} </td>' +
      ' <td > {% if r.total == 0 %}&nbsp; 0%{% else %}' +
      '{% set x = r.hit * 100 / r.total %}{% set f = x | round(0, "floor") %}' +
      '{% if x - f > 0.5 or (x - f == 0.5 and f % 2 == 1) %}{{ f + 1 }}{% else %}{{ f }}{% endif %}%' +
      '{% endif %} </td>' +
      '{% if r.total == 0 %}{% set blue = 0 %}{% else %}{% set blue = (r.hit / r.total * 50) | int %}{% endif %}' +
      ' <td > &nbsp;' +
      '{% if blue > 0 %}<img src="blue.gif" width={{ blue }} height="6" border=0>{% endif %}' +
      '{% if blue < 50 %}<img src="red.gif" width={{ 50 - blue }} height=6 border=0>{% endif %}' +
      '&nbsp; </td> </tr>\n' +
      '{% endfor %}' +
      ' </tr> \n' +
      '</table>\n';
    const env = new nunjucks.Environment();
    const template = nunjucks.compile(source, env);
    return (rows) => template.render({ rows });
  },

  // Handlebars compares nothing by itself: the template holds the HTML and the cases
  // ({{#if}} on the values), helpers give the indent loop, the percent text and the bar
  // widths (0 where an image is not shown).
  handlebars() {
    const Handlebars = require('handlebars').create();
    Handlebars.registerHelper('times', function times(n, options) {
      let out = '';
      for (let k = 0; k < n; ++k) out += options.fn(this);
      return out;
    });
    Handlebars.registerHelper('percent', (hit, total) => percentText(hit, total));
    Handlebars.registerHelper('bar', (hit, total) => {
      const blue = blueWidth(hit, total);
      return { blue: blue > 0 ? blue : 0, red: blue < 50 ? 50 - blue : 0 };
    });
    const template = Handlebars.compile(
      '<table >\n' +
        '{{#each rows}} <tr>  <td > {{#times depth}} . . . {{/times}}{{name}} </td>' +
        ' <td > {{hit}}/{{total}} </td>' +
        ' <td > {{#if total}}{{percent hit total}}%{{else}}&nbsp; 0%{{/if}} </td>' +
        ' <td > &nbsp;{{#with (bar hit total)}}' +
        '{{#if blue}}<img src="blue.gif" width={{blue}} height="6" border=0>{{/if}}' +
        '{{#if red}}<img src="red.gif" width={{red}} height=6 border=0>{{/if}}' +
        '{{/with}}&nbsp; </td> </tr>\n' +
        '{{/each}} </tr> \n' +
        '</table>\n',
    );
    return (rows) => template({ rows });
  },
};

function main() {
  const [engine, rowsPath, outPath, repsText] = process.argv.slice(2);
  if (!(engine in engines) || !outPath) {
    console.error(`usage: node js_bench.js ${Object.keys(engines).join('|')} ROWS_JSON OUT_HTML REPS`);
    process.exit(2);
  }
  const rows = JSON.parse(fs.readFileSync(rowsPath, 'utf8')).rows;
  const reps = Math.max(1, parseInt(repsText, 10) || 1);
  const render = engines[engine]();
  render(rows.slice(0, 100));

  const times = [];
  let html = '';
  for (let k = 0; k < reps; ++k) {
    const start = process.hrtime.bigint();
    const out = render(rows);
    times.push(Number(process.hrtime.bigint() - start));
    html = out;
  }
  times.sort((a, b) => a - b);
  fs.writeFileSync(outPath, html);
  console.log(`${engine} ${rows.length} ${(times[times.length >> 1] / rows.length).toFixed(0)}`);
}

main();
