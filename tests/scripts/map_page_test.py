"""The HTML map in a real browser, with the network off: hover and click show an
object's words, the wheel zooms around the pointer with marks of the same size,
types switch off, #find centres an object, a shift-drag selects, and the plan
made, downloaded and applied gives the bytes of the command-line edit.

    map_page_test.py SC1RESIZE MAKE_EXAMPLE MAKE_TOWN TOOLS_DIR

Exit 77 tells CTest that the test was skipped, saying why."""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, sys.argv[4])
from chromium_session import Browser, CannotStart  # noqa: E402

program, make_example, make_town = sys.argv[1:4]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)


def run(*args, **kwargs):
    return subprocess.run([program, *args], capture_output=True, cwd=work, **kwargs)


work = tempfile.mkdtemp(prefix="sc1map-")
subprocess.run([make_example, os.path.join(work, "FIELD.sc1")], check=True)
subprocess.run([make_town, os.path.join(work, "TOWN.sc1"), "32767"], check=True)
assert run("--enlarge", "16", "--range", "10", "FIELD", "9:3").returncode == 0
for name, args, status in (("FIELD", ["--list", "FIELD", "--format", "html"], 0),
                           ("TOWN", ["--list", "TOWN", "--format", "html"], 0),
                           ("CHANGES", ["--compare", "FIELD", "FIELD_", "--format", "html"], 1),
                           ("PICTURE", ["--list", "FIELD", "--format", "svg"], 0)):
    page = run(*args)
    assert page.returncode == status, page.stderr
    with open(os.path.join(work, name + (".svg" if name == "PICTURE" else ".html")), "wb") as f:
        f.write(page.stdout)
listing = {(o["type"], o["number"]): o for o in json.loads(run("--list", "FIELD", "--format", "json").stdout)["objects"]}

try:
    browser = Browser(1280, 800)
except CannotStart as why:
    print("skipped: " + str(why), file=sys.stderr)
    sys.exit(77)

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.actions.action_builder import ActionBuilder  # noqa: E402
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

d = browser.driver


def open_page(name):
    d.get("file://" + os.path.join(work, name + ".html"))
    for _ in range(100):
        if d.execute_script("return window.sc1map && window.sc1map.ready === true"):
            return
        time.sleep(0.05)
    raise AssertionError("the page of %s never became ready" % name)


def position(name):
    return d.execute_script("return window.sc1map.screenPosition(arguments[0])", name)


def details():
    return d.find_element(By.ID, "details").text


def pointer(*steps, shift=False):
    """Moves, presses and releases the mouse at points of the viewport."""
    if shift:
        ActionChains(d).key_down(Keys.SHIFT).perform()
    actions = ActionBuilder(d)
    for step in steps:
        if step == "down":
            actions.pointer_action.pointer_down()
        elif step == "up":
            actions.pointer_action.pointer_up()
        else:
            actions.pointer_action.move_to_location(int(round(step[0])), int(round(step[1])))
    actions.perform()
    if shift:
        ActionChains(d).key_up(Keys.SHIFT).perform()


def wheel(at, amount):
    ActionChains(d).scroll_from_origin(ScrollOrigin.from_viewport(int(at["x"]), int(at["y"])), 0, amount).perform()
    time.sleep(0.2)


def inked(at, colour, reach=14):
    """How many pixels of the canvas around a point have the colour, "#rrggbb"."""
    return d.execute_script("""
        const [x, y, reach, colour] = arguments;
        const canvas = document.getElementById('canvas'), box = canvas.getBoundingClientRect();
        const scale = canvas.width / box.width;
        const size = Math.round(2 * reach * scale);
        const pixels = canvas.getContext('2d').getImageData(Math.round((x - box.left - reach) * scale),
            Math.round((y - box.top - reach) * scale), size, size).data;
        const want = [1, 3, 5].map(i => parseInt(colour.substr(i, 2), 16));
        let n = 0;
        for (let i = 0; i < pixels.length; i += 4) {
          if (Math.abs(pixels[i] - want[0]) + Math.abs(pixels[i + 1] - want[1]) + Math.abs(pixels[i + 2] - want[2]) < 30) n++;
        }
        return n;""", at["x"], at["y"], reach, colour)


def read_plan():
    return d.find_element(By.ID, "plan").get_attribute("value")


def expected_plan(names, scale_code, range_of):
    rows = ["type\tnumber\toffset\tscale_code\trange"]
    for key in sorted(names):
        o = listing[key]
        rows.append("%d\t%d\t%d\t%d\t%d" % (key[0], key[1], o["offset"], scale_code, range_of(o)))
    return "\n".join(rows) + "\n"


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
    check("sc1resize --enlarge 1 --range 10 FIELD.sc1 9:3" in details(), "and the command that edits it")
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
        applied = run("--apply", saved, "--output", "APPLIED", "FIELD")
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
finally:
    browser.close()

if failures:
    print("%d checks failed" % len(failures), file=sys.stderr)
    sys.exit(1)
print("all checks passed")
