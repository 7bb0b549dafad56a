"""Writes the gallery page: one table row per file, its reference decode,
the module's decode and the other decoders' beside it, each marked same /
differs / failed, with the cause of another decoder's difference under it.

Every path in the page is relative: the pictures sit next to index.html.
A script in the page records, once everything has loaded, each picture's
naturalWidth in the DOM and says in words whether all of them decoded.
"""
import html

SCALE = 3            # small pictures are shown enlarged, pixels kept sharp
SHOWN_WIDTH = 320    # up to about this wide; a wider picture is shown at its own size


def display_scale(width):
    """The whole-number enlargement a picture `width` pixels wide is shown at."""
    return max(1, min(SCALE, SHOWN_WIDTH // max(1, width)))

STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 2em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 6px 8px; vertical-align: top; text-align: left; }
th { background: #f2f2f2; }
td.kind { font-size: 0.85em; line-height: 1.35; max-width: 18em; }
td.kind .name { font-weight: bold; font-size: 1.1em; }
figure { margin: 0; }
figure img { image-rendering: pixelated; display: block; border: 3px solid transparent; }
figcaption { font-size: 0.8em; margin-top: 3px; max-width: 20em; overflow-wrap: anywhere; }
.same img { border-color: #3a3; } .same figcaption { color: #272; }
.differs img { border-color: #d22; } .differs figcaption { color: #b11; font-weight: bold; }
.failed, .absent { font-size: 0.85em; color: #666; background: #f6f6f6; padding: 6px; max-width: 20em;
                   overflow-wrap: anywhere; }
.failed { color: #a00; }
.reference img { border-color: #888; } .reference figcaption { color: #555; }
p.cause { font-size: 0.8em; margin: 4px 0 0; max-width: 20em; color: #444; font-style: italic; }
p.cause.unknown { color: #a00; }
#browser-check { padding: 6px 10px; display: inline-block; background: #eef; }
#browser-check[data-broken="0"] { background: #e6f5e6; }
#browser-check.bad { background: #fbe3e3; }
"""

CHECK_SCRIPT = """
window.addEventListener('load', function () {
  var images = document.getElementsByTagName('img');
  var broken = [];
  for (var i = 0; i < images.length; i++) {
    var img = images[i];
    img.setAttribute('data-natural-width', String(img.naturalWidth));
    if (!img.complete || img.naturalWidth === 0) broken.push(img.getAttribute('src'));
  }
  var check = document.getElementById('browser-check');
  check.setAttribute('data-images', String(images.length));
  check.setAttribute('data-broken', String(broken.length));
  if (broken.length === 0) {
    check.textContent = 'All ' + images.length + ' pictures on this page decoded in your browser.';
  } else {
    check.className = 'bad';
    check.textContent = broken.length + ' of ' + images.length +
      ' pictures did not load: ' + broken.join(', ');
  }
});
"""


class Cell:
    """One decoder's result for one file.

    `state` is "reference" (the file's reference decode), "same" or
    "differs" (an image, compared with the reference or the module's),
    "shown" (an image with nothing to compare it with), "failed" or
    "absent" (no image). `cause` is why another decoder differs or failed:
    None where that does not apply, "" when no cause is recorded."""

    def __init__(self, decoder, state, image=None, width=0, height=0, caption="", cause=None):
        self.decoder = decoder
        self.state = state
        self.image = image
        self.width = width
        self.height = height
        self.caption = caption
        self.cause = cause


class Row:
    def __init__(self, name, link, kind_lines, cells, note=""):
        self.name = name
        self.link = link
        self.kind_lines = kind_lines
        self.cells = cells
        self.note = note
        self.page_link = None  # the file opened in the browser page (make web), where it is beside the gallery


def _e(text):
    return html.escape(str(text), quote=True)


def _cause_html(cell):
    if cell.cause is None:
        return ""
    if cell.cause == "":
        return '<p class="cause unknown">cause not recorded (scripts/demo_peer_notes.tsv)</p>'
    return '<p class="cause">%s</p>' % _e(cell.cause)


def _cell_html(cell):
    cause = ' data-cause="%s"' % _e(cell.cause) if cell.cause is not None else ""
    if cell.image is None:
        return '<td><div class="%s" data-decoder="%s"%s>%s%s</div></td>' % (
            cell.state, _e(cell.decoder), cause, _e(cell.caption), _cause_html(cell))
    scale = display_scale(cell.width)
    img = '<img src="%s" alt="%s decode" width="%d" height="%d">' % (
        _e(cell.image), _e(cell.decoder), cell.width * scale, cell.height * scale)
    return '<td><figure class="%s" data-decoder="%s"%s>%s<figcaption>%s</figcaption>%s</figure></td>' % (
        cell.state, _e(cell.decoder), cause, img, _e(cell.caption), _cause_html(cell))


def _row_html(row):
    kind = "<br>".join(_e(line) for line in row.kind_lines)
    note = '<br><i>%s</i>' % _e(row.note) if row.note else ""
    page = ' <a class="page" href="%s">open in the page</a>' % _e(row.page_link) if row.page_link else ""
    head = '<td class="kind"><a class="name" href="%s">%s</a>%s<br>%s%s</td>' % (
        _e(row.link), _e(row.name), page, kind, note)
    return '<tr data-file="%s">%s%s</tr>' % (_e(row.name), head, "".join(_cell_html(c) for c in row.cells))


def _table_html(table_id, decoders, rows):
    head = "".join("<th>%s</th>" % _e(d) for d in decoders)
    body = "\n".join(_row_html(r) for r in rows)
    return '<table id="%s">\n<tr><th>File</th>%s</tr>\n%s\n</table>' % (table_id, head, body)


def render_page(title, intro, decoders, sample_rows, trip_intro, trip_decoders, trip_rows, page_link=None):
    """The whole page as text. `decoders` and `trip_decoders` are the column
    titles of the two tables, one per cell of their rows; `page_link` the
    browser page beside the gallery, when it is there."""
    if page_link:
        viewer = ('<p id="web-page"><a href="%s">The browser page</a> opens, shows and converts dumps in this '
                  'browser, decoded by the module compiled to WebAssembly; "open in the page" beside a sample '
                  'shows it there.</p>' % _e(page_link))
    else:
        viewer = '<p id="web-page">The browser page is not built here (make web).</p>'

    parts = [
        "<!DOCTYPE html>",
        '<html lang="en"><head><meta charset="utf-8">',
        "<title>%s</title>" % _e(title),
        "<style>%s</style>" % STYLE,
        "<script>%s</script>" % CHECK_SCRIPT,
        "</head><body>",
        "<h1>%s</h1>" % _e(title),
        "<p>%s</p>" % _e(intro),
        viewer,
        '<p id="browser-check">Checking the pictures ...</p>',
        "<h2>Bundled samples</h2>",
        _table_html("samples", decoders, sample_rows),
        "<h2>Round trip</h2>",
        "<p>%s</p>" % _e(trip_intro),
        _table_html("roundtrip", trip_decoders, trip_rows),
        "</body></html>",
        "",
    ]
    return "\n".join(parts)
