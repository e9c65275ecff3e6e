"""The HTML map in a real browser, with the network off: hover and click show an
object's words, the wheel zooms around the pointer with marks of the same size,
types switch off, #find centres an object named as the command line names it,
a shift-drag selects, and the plan made, downloaded and applied gives the bytes
of the command-line edit and carries the places as stored. In a 1280 by 657
window the panel fits; a file of any name gives a whole page whose commands
run in sh as they stand.

    map_page_test.py SC1RESIZE MAKE_EXAMPLE MAKE_TOWN TOOLS_DIR

Exit 77 tells CTest that the test was skipped, saying why."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, sys.argv[4])
from chromium_session import Browser, CannotStart  # noqa: E402
from map_page_browser import MapPage, check, failures  # noqa: E402

program, make_example, make_town = sys.argv[1:4]


def run(*args, **kwargs):
    return subprocess.run([program, *args], capture_output=True, cwd=work, **kwargs)


work = tempfile.mkdtemp(prefix="sc1map-")
subprocess.run([make_example, os.path.join(work, "FIELD.sc1")], check=True)
subprocess.run([make_town, os.path.join(work, "TOWN.sc1"), "32767"], check=True)
subprocess.run([make_town, os.path.join(work, "HEAP.sc1"), "32767", "32767"], check=True)
subprocess.run([make_town, os.path.join(work, "BIG.sc1"), "250000"], check=True)
assert run("--enlarge", "16", "--range", "10", "FIELD", "9:3").returncode == 0
# Names that a page must keep as text: a comment and a script opened, a script
# ended (in a folder "A<"), a command ended, an option's dash.
os.mkdir(os.path.join(work, "A<"))
ODD_NAMES = ("<!--<script>x", "A</script><b>", "x;touch y;", "-dash")
for odd in ODD_NAMES:
    shutil.copy(os.path.join(work, "FIELD.sc1"), os.path.join(work, odd + ".sc1"))
PAGES = (("FIELD", ["--list", "FIELD", "--format", "html"], 0),
         ("TOWN", ["--list", "TOWN", "--format", "html"], 0),
         ("HEAP", ["--list", "HEAP", "--format", "html"], 0),
         ("BIG", ["--list", "BIG", "--format", "html"], 0),
         ("ONE", ["--list", "FIELD", "7", "--format", "html"], 0),
         ("CHANGES", ["--compare", "FIELD", "FIELD_", "--format", "html"], 1),
         ("PICTURE", ["--list", "FIELD", "--format", "svg"], 0),
         ("ODD0", ["--list", ODD_NAMES[0], "--format", "html"], 0),
         ("ODD1", ["--list", ODD_NAMES[1], "--format", "html"], 0),
         ("ODD2", ["--list", ODD_NAMES[2], "--format", "html"], 0),
         ("ODD3", ["--list=" + ODD_NAMES[3], "--format", "html"], 0),
         ("ODD4", ["--compare", ODD_NAMES[0], ODD_NAMES[2], "--format", "html"], 0))
for name, args, status in PAGES:
    page = run(*args)
    assert page.returncode == status, page.stderr
    with open(os.path.join(work, name + (".svg" if name == "PICTURE" else ".html")), "wb") as f:
        f.write(page.stdout)
listing = {(o["type"], o["number"]): o for o in json.loads(run("--list", "FIELD", "--format", "json").stdout)["objects"]}
with open(os.path.join(work, "FIELD.sc1"), "rb") as f:
    field_bytes = f.read()


def stored_place(key):
    """An object's position words as its record stores them: the little-endian
    pair, eight bytes apart, that gives the place the listing shows."""
    o = listing[key]
    record = field_bytes[o["offset"]:o["offset"] + o["length"]]
    shown = (float(o["position_a"]), float(o["position_b"]))
    for at in range(len(record) - 11):
        a, = struct.unpack_from("<i", record, at)
        b, = struct.unpack_from("<i", record, at + 8)
        if abs(a / 65536 + 16384 - shown[0]) < 2e-4 and abs(b / 65536 + 16384 - shown[1]) < 2e-4:
            return a, b
    raise AssertionError("no position words in the record of %d:%d" % key)


try:
    browser = Browser(1280, 800)
except CannotStart as why:
    print("skipped: " + str(why), file=sys.stderr)
    sys.exit(77)
browser.set_viewport(1280, 657)

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

d = browser.driver
page = MapPage(d, work, check)
open_page, position, details, pointer, wheel, inked, settle, drag_by = (
    page.open_page, page.position, page.details, page.pointer, page.wheel, page.inked, page.settle, page.drag_by)


def moves_then_matches(name):
    """The frame after a pan shows the picture before it shifted, at once; once
    the moves stop, after a pan and a zoom, the picture equals one drawn afresh
    at that view from every object, so that no mark of the view is lost by the
    index, none left scaled and none drawn where it is not."""
    open_page(name)
    w, h = d.execute_script("const c = document.getElementById('canvas'); return [c.width, c.height]")
    d.execute_script("""
        const canvas = document.getElementById('canvas'), g = canvas.getContext('2d');
        window.before = g.getImageData(0, 0, canvas.width, canvas.height).data;
        window.after = null;
        window.sc1map.onFrame = () => {
          if (window.after === null && window.sc1map.view().a !== window.viewBefore) {
            window.after = g.getImageData(0, 0, canvas.width, canvas.height).data;
            window.afterSettled = window.sc1map.settled();
          }
        };
        window.viewBefore = window.sc1map.view().a;""")
    drag_by(300, 300, 40, 25)
    shifted = d.execute_script("""
        const [w, h, dx, dy] = arguments;
        return new Promise(done => {
          const look = () => {
            if (window.after === null) { requestAnimationFrame(look); return; }
            let same = 0, all = 0;
            for (let y = Math.max(0, dy); y < Math.min(h, h + dy); y += 3) {
              for (let x = Math.max(0, dx); x < Math.min(w, w + dx); x += 3) {
                const i = 4 * (y * w + x), j = 4 * ((y - dy) * w + x - dx);
                if (window.before[j] + window.before[j + 1] + window.before[j + 2] > 700) continue;  // paper
                all++;
                if (Math.abs(window.after[i] - window.before[j]) + Math.abs(window.after[i + 1] - window.before[j + 1]) +
                    Math.abs(window.after[i + 2] - window.before[j + 2]) < 24) same++;
              }
            }
            done([same / all, window.afterSettled]);
          };
          look();
        });""", w, h, 40, 25)
    check(shifted[0] > 0.9, name + ": the frame after a pan shows the picture shifted (%.3f of the ink alike)"
          % shifted[0])
    d.execute_script("window.sc1map.onFrame = null")
    if settle(name + " panned"):
        wrong = d.execute_script("return window.sc1map.differenceFromFresh(40)")
        check(wrong <= w * h // 2000, name + ": after a pan, the picture is a fresh one's (%d pixels differ)" % wrong)
    for amount in (-300, 200):
        d.execute_script("""
            const canvas = document.getElementById('canvas'), box = canvas.getBoundingClientRect();
            canvas.dispatchEvent(new WheelEvent('wheel', {deltaY: arguments[0], clientX: box.left + 500,
                                                          clientY: box.top + 280, cancelable: true}));""", amount)
        if settle(name + " zoomed"):
            wrong = d.execute_script("return window.sc1map.differenceFromFresh(40)")
            check(wrong <= w * h // 2000, name + ": after a zoom by %d, the picture is a fresh one's (%d pixels differ)"
                  % (amount, wrong))


def read_plan():
    return d.execute_script("return window.sc1map.plan()")


def expected_plan(names, scale_code, range_of):
    rows = ["type\tnumber\toffset\tscale_code\trange\tkind_code\tposition_a_raw\tposition_b_raw"]
    for key in sorted(names):
        o = listing[key]
        kind = "" if o["kind_code"] is None else str(o["kind_code"])
        rows.append("%d\t%d\t%d\t%d\t%d\t%s\t%d\t%d" % ((key[0], key[1], o["offset"], scale_code, range_of(o), kind)
                                                     + stored_place(key)))
    return "\n".join(rows) + "\n"


def fits(what):
    """The panel needs no scroll bar either way, nor the plan's box sideways,
    and every column of the plan lies inside its box."""
    box = d.execute_script("""
        const panel = document.getElementById('panel'), plan = document.getElementById('plan');
        const edge = plan.getBoundingClientRect();
        const cells = [...plan.querySelectorAll('th, tbody tr:first-child td')].map(c => c.getBoundingClientRect());
        return {window: [innerWidth, innerHeight],
                page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
                panel: [panel.scrollWidth, panel.clientWidth, panel.scrollHeight, panel.clientHeight],
                plan: [plan.scrollWidth, plan.clientWidth, plan.clientHeight],
                columns: [...plan.querySelectorAll('th')].map(c => c.textContent),
                outside: cells.filter(c => c.left < edge.left - 0.5 || c.right > edge.right + 0.5).length};""")
    check(box["window"] == [1280, 657], what + ": the window is 1280 by 657: %s" % box)
    check(box["page"] == [1280, 657], what + ": the page scrolls neither way: %s" % box)
    check(box["panel"][0] <= box["panel"][1], what + ": the panel scrolls not sideways: %s" % box)
    check(box["panel"][2] <= box["panel"][3], what + ": the panel needs no vertical scroll bar: %s" % box)
    check(box["plan"][0] <= box["plan"][1], what + ": the plan's box scrolls not sideways: %s" % box)
    check(box["plan"][2] >= 40, what + ": the plan's box shows rows: %s" % box)
    check(box["columns"] == ["type", "number", "offset", "scale_code", "range", "kind_code", "position_a_raw",
                             "position_b_raw"] and box["outside"] == 0,
          what + ": every column of the plan shows, range included: %s" % box)


def files():
    return {os.path.join(top, name) for top, _, names in os.walk(work) for name in names}


def sh(command, what):
    """A command shown on a page, run in sh as it stands where the page was
    made: it writes one new scenery file, removed again, and nothing else."""
    path = os.path.dirname(os.path.abspath(program)) + os.pathsep + os.environ.get("PATH", "")
    before = files()
    done = subprocess.run(["sh", "-c", command], capture_output=True, cwd=work, env=dict(os.environ, PATH=path))
    made = files() - before
    check(done.returncode == 0 and len(made) == 1 and made.pop().endswith("_.sc1"),
          what + ": %s runs in sh and writes one file: %s %s" % (command, files() - before, done.stderr.decode()))
    for name in files() - before:
        os.remove(name)


def shown_command():
    lines = [line for line in details().splitlines() if line.startswith("sc1resize ")]
    return lines[0] if lines else ""


try:
    open_page("FIELD")
    # Nothing is fetched: the page holds all it needs.
    check(d.execute_script("return performance.getEntriesByType('resource').length") == 0,
          "the page fetches nothing")

    # Hovering a mark shows its words, with A and B named, and the command for it.
    p = position("9:3")
    check(p is not None, "9:3 is drawn")
    pointer((p["x"], p["y"]))
    time.sleep(0.1)
    check("9:3 Building  A 16385.5001, B 16383.2501  ScaleCode 4  range 4660 (644.54 nm)  Coniferous tree"
          in details(), "hovering 9:3 shows its listing line: " + details())
    check("sc1resize --enlarge 4 --range 10 FIELD.sc1 9:3" in details(), "and the command that edits it, by 4")
    p = position("9:4")
    pointer((p["x"], p["y"]), "down", "up")
    check("9:4 Building" in details() and "cannot be changed: a library object" in details(),
          "clicking the library object 9:4 says it cannot be changed: " + details())

    # The wheel zooms around the pointer; marks keep their size on the screen.
    mountain = position("7:1")
    green = inked(mountain, "#2ca02c")
    check(green > 10, "the mountain is drawn green")
    before = d.execute_script("return window.sc1map.view().scale")
    wheel(mountain, -300)
    after = d.execute_script("return window.sc1map.view().scale")
    check(after > before * 1.5, "the wheel zooms in (%s -> %s)" % (before, after))
    moved = position("7:1")
    check(moved is not None and abs(moved["x"] - mountain["x"]) < 2 and abs(moved["y"] - mountain["y"]) < 2,
          "the place under the pointer stays there")
    check(abs(inked(moved, "#2ca02c") - green) <= 3, "the mark keeps its size when zoomed")
    wheel(moved, 300)

    # A town spreads out as it is zoomed.
    spread = lambda: abs(position("9:1")["x"] - position("9:5")["x"])  # noqa: E731
    wide = spread()
    wheel(position("9:3"), -400)
    check(spread() > 2 * wide, "zooming spreads the objects apart")

    # Types switch off and on.
    d.find_element(By.ID, "type-9").click()
    check(position("9:3") is None, "buildings switched off are not drawn")
    d.find_element(By.ID, "type-9").click()
    check(position("9:3") is not None, "and are drawn again")

    # #find centres and highlights an object.
    d.find_element(By.ID, "find").send_keys("2:3", Keys.ENTER)
    p = position("2:3")
    box = d.execute_script("const b = document.getElementById('canvas').getBoundingClientRect();"
                           "return [b.left + b.width / 2, b.top + b.height / 2]")
    check(p is not None and abs(p["x"] - box[0]) < 1 and abs(p["y"] - box[1]) < 1, "#find centres 2:3")
    check(details().startswith("2:3 Polygon"), "#find shows 2:3's words: " + details())
    check(position("8:99") is None, "an object the map does not hold has no position")
    # It takes an OBJECT as the command line does, the type by number or by name in any case.
    for given, centred, says in (("building:2", "9:2", "9:2 Building"), ("Polygon : 3", "2:3", "2:3 Polygon"),
                                 ("GATE:1", "8:1", "8:1 Gate"), ("9:03", "9:3", "9:3 Building"),
                                 ("river:1", None, "no object 3:1 on this map"),
                                 ("tree:1", None, "'tree:1' names no type: give 2, 3, 4, 5, 7, 8, 9 or a type's name"),
                                 ("building", None, "'building': give one object to find, TYPE:NUMBER, such as "
                                                    "building:1")):
        field = d.find_element(By.ID, "find")
        field.clear()
        field.send_keys(given, Keys.ENTER)
        check(details().startswith(says), "#find %r tells %r: %s" % (given, says, details()))
        if centred is not None:
            p = position(centred)
            check(p is not None and abs(p["x"] - box[0]) < 1 and abs(p["y"] - box[1]) < 1,
                  "#find %r centres %s" % (given, centred))

    # Labels lie beyond the rings: no ring shows in a label's box, whether the
    # ring tells a change or a selection.
    open_page("CHANGES")
    for name, picked in (("9:3", False), ("2:1", False), ("9:5", True), ("2:3", True)):
        if picked:
            p = position(name)
            pointer((p["x"], p["y"]), "down", "up", shift=True)
            time.sleep(0.1)
        label = d.execute_script("return window.sc1map.labelBox(arguments[0])", name)
        check(label is not None, name + " is labelled")
        if label is not None:
            half = label["height"] / 2
            ends = [{"x": label["x"] + half, "y": label["y"] + half},
                    {"x": label["x"] + label["width"] - half, "y": label["y"] + half}]
            rings = [inked(end, colour, half) for end in ends for colour in ("#0060ff", "#e6007e", "#00a000")]
            check(sum(rings) == 0, "no ring under the label of %s: %s %s" % (name, label, rings))

    # The factor starts at 4, so that the command shown and a first plan change something.
    open_page("FIELD")
    check(Select(d.find_element(By.ID, "factor")).first_selected_option.text == "4", "the factor starts at 4")
    p = position("9:5")
    pointer((p["x"], p["y"]), "down", "up", shift=True)
    check(read_plan() == expected_plan([(9, 5)], 5, lambda o: 72),
          "a first plan enlarges 9:5 by 4 (ScaleCode 4 -> 5) with a range of 10 nm:\n" + read_plan())
    check(run("--apply", "-", "--dry-run", "--output", "FIRST", "FIELD", input=read_plan().encode()).stdout.decode()
          .startswith("9:5 Building  ScaleCode 4 -> 5  range 4660 -> 72"), "and --apply changes 9:5 by it")

    # A shift-drag selects what lies in the rectangle; the plan is the TSV of
    # the editable ones, with the values --enlarge 16 --range 10 gives.
    open_page("FIELD")
    Select(d.find_element(By.ID, "factor")).select_by_visible_text("16")
    field = d.find_element(By.ID, "range")
    field.clear()
    field.send_keys("10")
    names = ["9:1", "9:2", "9:3", "9:4", "9:5", "2:1"]
    points = [position(n) for n in names]
    x0, x1 = min(q["x"] for q in points) - 8, max(q["x"] for q in points) + 8
    y0, y1 = min(q["y"] for q in points) - 8, max(q["y"] for q in points) + 8
    inside = []
    for key in listing:
        q = position("%d:%d" % key)
        if q is not None and x0 <= q["x"] <= x1 and y0 <= q["y"] <= y1:
            inside.append(key)
    pointer((x0, y0), "down", ((x0 + x1) / 2, (y0 + y1) / 2), (x1, y1), "up", shift=True)
    picked = [key for key in inside if not listing[key]["library"]]
    check(read_plan() == expected_plan(picked, 6, lambda o: 72),
          "the plan of the rectangle:\n" + read_plan() + "\nwanted:\n" + expected_plan(picked, 6, lambda o: 72))
    check("left out: 1 library object" in d.find_element(By.ID, "left-out").text,
          "the library object is left out and counted: " + d.find_element(By.ID, "left-out").text)
    # Shift-click takes one out again.
    p = position("2:1")
    pointer((p["x"], p["y"]), "down", "up", shift=True)
    picked.remove((2, 1))
    check(read_plan() == expected_plan(picked, 6, lambda o: 72), "shift-click takes 2:1 out:\n" + read_plan())

    # The plan downloaded is the plan shown, and --apply makes the bytes of --enlarge.
    d.find_element(By.ID, "download").click()
    saved = os.path.join(browser.downloads, "FIELD_plan.tsv")
    for _ in range(100):
        if os.path.exists(saved) and os.path.getsize(saved) > 0:
            break
        time.sleep(0.05)
    check(os.path.exists(saved), "the plan is downloaded as FIELD_plan.tsv")
    if os.path.exists(saved):
        with open(saved) as f:
            check(f.read() == read_plan(), "the downloaded plan is the one shown")
        with open(saved) as f:
            plan = f.read()
        check(plan.splitlines()[0].endswith("\tkind_code\tposition_a_raw\tposition_b_raw"),
              "the plan downloaded carries the kind and the places as stored: " + plan.splitlines()[0])
        with open(os.path.join(work, "downloaded.tsv"), "w") as f:
            f.write(plan)
        applied = run("--apply", "downloaded.tsv", "--output", "APPLIED", "FIELD")
        check(applied.returncode == 0, "--apply takes the plan: " + applied.stderr.decode())
        objects = ["%d:%d" % key for key in picked]
        direct = run("--enlarge", "16", "--range", "10", "--output", "DIRECT", "FIELD", *objects)
        check(direct.returncode == 0, "--enlarge of the same objects: " + direct.stderr.decode())
        with open(os.path.join(work, "APPLIED.sc1"), "rb") as a, open(os.path.join(work, "DIRECT.sc1"), "rb") as b:
            check(a.read() == b.read(), "the plan applied gives the bytes of --enlarge")

    # Reducing leaves the range as it is.
    Select(d.find_element(By.ID, "op")).select_by_value("reduce")
    Select(d.find_element(By.ID, "factor")).select_by_visible_text("4")
    check(read_plan() == expected_plan(picked, 3, lambda o: o["range"]), "the plan of a reduction:\n" + read_plan())
    with open(os.path.join(work, "reduce.tsv"), "w") as f:
        f.write(read_plan())
    check(run("--apply", "reduce.tsv", "--output", "APPLIED", "--force", "FIELD").returncode == 0, "--apply reduce")
    check(run("--reduce", "4", "--output", "DIRECT", "--force", "FIELD",
              *["%d:%d" % key for key in picked]).returncode == 0, "--reduce")
    with open(os.path.join(work, "APPLIED.sc1"), "rb") as a, open(os.path.join(work, "DIRECT.sc1"), "rb") as b:
        check(a.read() == b.read(), "the reduction applied gives the bytes of --reduce")
    Select(d.find_element(By.ID, "factor")).select_by_visible_text("256")
    check(read_plan() == "" and "reduce takes a factor of 1, 4, 16, 64" in d.find_element(By.ID, "problem").text,
          "no plan for a reduction by 256")

    # A pan and a zoom show the picture moved at once, and the exact one soon.
    for name in ("FIELD", "CHANGES", "TOWN"):
        moves_then_matches(name)
    # A selection changed while the town's buildings are being drawn again
    # leaves them drawn, not the picture from before with its rings renewed.
    d.find_element(By.ID, "type-9").click()
    settle("buildings off")
    d.execute_script("document.getElementById('type-9').click();"
                     "setTimeout(() => document.getElementById('clear').click(), 15);")
    time.sleep(0.05)
    if settle("buildings on, and the selection cleared as they are drawn"):
        w, h = d.execute_script("const c = document.getElementById('canvas'); return [c.width, c.height]")
        wrong = d.execute_script("return window.sc1map.differenceFromFresh(40)")
        check(wrong <= w * h // 2000, "the buildings are drawn again whole (%d pixels differ)" % wrong)

    # A town of 32,767 buildings: the first picture soon after opening, and a
    # zoom step drawn at once.
    timings = []
    for _ in range(2):
        start = time.time()
        open_page("TOWN")
        timings.append(d.execute_script("return performance.now()") / 1000)
    print("32767 objects: the first picture %.2f s after the page was asked for (best of %s)"
          % (min(timings), ", ".join("%.2f" % t for t in timings)))
    check(min(timings) <= 1.5, "the town's first picture within 1.5 s")
    centre = position("9:4")
    draws = []
    for amount in (-200, -200, 200, 200):
        draws.append(d.execute_script("""
            const canvas = document.getElementById('canvas'), box = canvas.getBoundingClientRect();
            const event = new WheelEvent('wheel', {deltaY: arguments[0], clientX: box.left + box.width / 2,
                                                   clientY: box.top + box.height / 2, cancelable: true});
            canvas.dispatchEvent(event);
            return new Promise(done => requestAnimationFrame(() => {
              const start = performance.now();
              requestAnimationFrame(() => done(performance.now() - start));
            }));""", amount))
    print("zoom steps redrawn in %s ms" % ", ".join("%.0f" % t for t in draws))
    check(max(draws) < 150, "a zoom step redraws without a wait")

    # A quarter of a million buildings in one section: the page opens, finds,
    # and a click on the density picture that stands in for their marks shows
    # the object there; a shift-drag selects, and its plan applies.
    open_page("BIG", 60)
    check(d.find_element(By.CLASS_NAME, "counts").text == "250080 objects drawn",
          "250,000 buildings and the lines: " + d.find_element(By.CLASS_NAME, "counts").text)
    paper, red = inked(position("9:125000"), "#ffffff", 6), inked(position("9:125000"), "#d62728", 6)
    check(paper < 144 and red < 20, "the buildings are a density picture, pale where a pixel holds one, not "
          "marks of 5 pixels in their full colour: %d of 144 pixels white, %d red" % (paper, red))
    p = position("9:125000")
    pointer((p["x"], p["y"]), "down", "up")
    check("9:125000 Building" in details(), "a click on the density picture shows the object there: " + details())
    d.find_element(By.ID, "find").send_keys("building:250000", Keys.ENTER)
    check(details().startswith("9:250000 Building"), "#find finds the last of 250,000: " + details())
    d.find_element(By.ID, "find").clear()
    centre = position("9:250000")
    pointer((centre["x"] - 12, centre["y"] - 12), "down", (centre["x"], centre["y"]),
            (centre["x"] + 12, centre["y"] + 12), "up", shift=True)
    picked = d.execute_script("return window.sc1map.selected()")
    rows = read_plan().splitlines()[1:]
    check(len(picked) > 100 and "9:250000" in picked, "a shift-drag selects the buildings around 9:250000: %d"
          % len(picked))
    check(len(rows) == len([n for n in picked if int(n.split(":")[1]) % 7 != 0]) and
          all(r.startswith("9\t") for r in rows), "the plan holds every selected building not of the library")
    applied = run("--apply", "-", "--dry-run", "--output", "BIG_", "BIG", input=read_plan().encode())
    check(applied.returncode == 0 and applied.stdout.decode().count("ScaleCode 4 -> 5") == len(rows),
          "--apply takes the plan of 250,000's page: " + applied.stderr.decode()[-300:])

    # Objects at one place are one mark with their count; a click lists them.
    d.find_element(By.ID, "find").send_keys("9:1", Keys.ENTER)
    p = position("9:1")
    pointer((p["x"], p["y"]), "down", "up")
    check(details().startswith("3 objects at this place:"), "a click lists the objects at one place: " + details())
    for name in ("9:1", "9:2", "9:3"):
        check(name + " Building" in details(), name + " is listed")

    # The map of what changed tells the change of the object hovered.
    open_page("CHANGES")
    p = position("9:3")
    pointer((p["x"], p["y"]))
    time.sleep(0.1)
    check("changed: ScaleCode 4 -> 6  range 4660 -> 72" in details(), "the change of 9:3 is told: " + details())

    # In the SVG picture, a hollow library mark answers the pointer inside it.
    d.get("file://" + os.path.join(work, "PICTURE.svg"))
    inside = d.execute_script("""
        const mark = document.getElementById('o-9-4').querySelector('use'), box = mark.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return hit !== null && hit.closest('g') !== null ? hit.closest('g').id : null;""")
    check(inside == "o-9-4", "the middle of the hollow mark 9:4 is the mark's own (%s)" % inside)

    # In a 1280 by 657 window the panel fits, with a plan of many rows and the
    # longest numbers, and with the comparison's notes.
    for name in ("FIELD", "CHANGES", "TOWN"):
        open_page(name)
        w, h = d.execute_script("const b = document.getElementById('canvas').getBoundingClientRect();"
                                "return [b.width, b.height]")
        pointer((w * 0.05, h * 0.05), "down", (w / 2, h / 2), (w * 0.95, h * 0.95), "up", shift=True)
        check(read_plan().count("\n") > 3, name + ": a plan of several rows")
        fits(name)

    # Counts: one object in the singular; the count on a mark whole, or in
    # thousands where it would not fit the mark, in dark figures.
    open_page("ONE")
    check(d.find_element(By.CLASS_NAME, "counts").text == "1 object drawn", "one object drawn: " +
          d.find_element(By.CLASS_NAME, "counts").text)
    open_page("FIELD")
    check(d.execute_script("return window.sc1map.countText('9:3')") == "", "a mark of one object has no count")
    open_page("HEAP")
    check(d.execute_script("return window.sc1map.countText('9:1')") == "32k", "32767 objects at one place: 32k")
    check(inked(position("9:1"), "#222222", 8) > 4, "the count is drawn in dark figures")
    d.find_element(By.ID, "find").send_keys("9:1", Keys.ENTER)
    check(details().startswith("32767 objects at this place:"), "and the details count them whole")

    # A page of any name: two scripts, whatever the name holds, the page made,
    # the name shown as it is, and its commands run in sh as they stand.
    for page, odd in (("ODD0", ODD_NAMES[0]), ("ODD1", ODD_NAMES[1]), ("ODD2", ODD_NAMES[2]),
                      ("ODD3", ODD_NAMES[3]), ("ODD4", ODD_NAMES[2])):
        open_page(page)
        what = "the page of %r (%s)" % (odd, page)
        check(d.execute_script("return document.scripts.length") == 2, what + " holds two scripts")
        check(d.find_element(By.TAG_NAME, "h1").text == odd + ".sc1", what + " names it: " +
              d.find_element(By.TAG_NAME, "h1").text)
        d.find_element(By.ID, "find").send_keys("9:3", Keys.ENTER)
        command = shown_command()
        check(command.startswith("sc1resize --enlarge 4 --range 10 ") and command.endswith(" 9:3"),
              what + ": the command for 9:3: " + command)
        sh(command, what)
        p = position("9:3")
        pointer((p["x"], p["y"]), "down", "up", shift=True)
        with open(os.path.join(work, "picked.tsv"), "w") as f:
            f.write(read_plan())
        command = d.find_element(By.ID, "apply").text
        check(command.startswith("sc1resize --apply PLAN "), what + ": the command for the plan: " + command)
        sh(command.replace("--apply PLAN ", "--apply picked.tsv ", 1), what)
finally:
    browser.close()

if failures:
    print("%d checks failed" % len(failures), file=sys.stderr)
    sys.exit(1)
print("all checks passed")
