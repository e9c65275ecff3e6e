"""The map page's rings as its selection changes, in a real browser: the frame
after a shift-drag that adds to the selection, after another that adds to it,
after a shift-click that takes an object out and after the selection is
cleared shows the picture that a fresh drawing of the view gives, rings,
counts and labels alike, with a comparison's rings and a found object's under
and over them; and a selection made while the picture is being drawn again,
after a pan or with a type switched back on, settles on the fresh picture too.

    map_rings_test.py SC1RESIZE MAKE_EXAMPLE MAKE_TOWN TOOLS_DIR

Exit 77 tells CTest that the test was skipped, saying why."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, sys.argv[4])
from chromium_session import Browser, CannotStart  # noqa: E402
from map_page_browser import MapPage, check, failures  # noqa: E402

program, make_example, make_town = sys.argv[1:4]


def run(*args):
    done = subprocess.run([program, *args], capture_output=True, cwd=work)
    return done.stdout


try:
    browser = Browser(1280, 800)
except CannotStart as why:
    print("skipped: " + str(why), file=sys.stderr)
    sys.exit(77)
work = tempfile.mkdtemp(prefix="sc1rings-")
subprocess.run([make_example, os.path.join(work, "FIELD.sc1")], check=True)
subprocess.run([make_town, os.path.join(work, "TOWN.sc1"), "32767"], check=True)
assert subprocess.run([program, "--enlarge", "16", "--range", "10", "FIELD", "9:3"], cwd=work,
                      capture_output=True).returncode == 0
for name, args in (("FIELD", ["--list", "FIELD"]), ("TOWN", ["--list", "TOWN"]),
                   ("CHANGES", ["--compare", "FIELD", "FIELD_"])):
    with open(os.path.join(work, name + ".html"), "wb") as f:
        f.write(run(*args, "--format", "html"))
browser.set_viewport(1280, 800)
d = browser.driver
page = MapPage(d, work, check)
# A ring left out, or one left over, differs from the fresh picture in some
# dozens of pixels; labels moved, in more.
MOST = 16
BLUE = "#0060ff"  # a selection's ring


def frame_after_release(what, act):
    """Does act, an input that ends in a pointer's release, and checks the
    page's first frame after the release: the exact picture of the view, equal
    to one drawn afresh."""
    # Heard after the page's own listener, so that this frame's callback
    # comes after any the page asked for.
    d.execute_script("""
        window.afterUp = null;
        window.addEventListener('pointerup', () => requestAnimationFrame(() => {
          window.afterUp = [window.sc1map.settled(), window.sc1map.differenceFromFresh(40)];
        }), { once: true });""")
    act()
    after = None
    for _ in range(200):
        after = d.execute_script("return window.afterUp")
        if after is not None:
            break
        page.settle(what)
    check(after is not None and after[0] and after[1] <= MOST,
          what + ": the frame after the release is the exact picture, a fresh one's (settled, pixels apart): %s"
          % after)
    page.matches_fresh(what + ", settled", MOST)


def shift_drag(x0, y0, x1, y1):
    return lambda: page.drag_by(x0, y0, x1 - x0, y1 - y0, shift=True)


def shift_click(name):
    at = page.position(name)
    return lambda: page.drag_by(at["x"], at["y"], 0, 0, shift=True)


def in_view():
    """A building whose mark lies in the middle of the view, alone at its place."""
    return d.execute_script("""
        const box = document.getElementById('canvas').getBoundingClientRect();
        for (let n = 1; n <= 32767; n += 7) {
          const p = window.sc1map.screenPosition('9:' + n);
          if (p !== null && Math.abs(p.x - box.left - box.width / 2) < box.width / 4 &&
              Math.abs(p.y - box.top - box.height / 2) < box.height / 4 && window.sc1map.countText('9:' + n) === '') {
            return '9:' + n;
          }
        }
        return null;""")


def selected():
    return d.execute_script("return window.sc1map.selected()")


try:
    # A town of rings without labels: drags that add, a click that takes out.
    page.open_page("TOWN", 30)
    page.settle("town opened")
    frame_after_release("town, a first shift-drag", shift_drag(500, 300, 640, 440))
    first = selected()
    check(len(first) > 100, "the first drag selects many buildings: %d" % len(first))
    frame_after_release("town, a second, overlapping shift-drag", shift_drag(560, 340, 700, 480))
    second = selected()
    check(len(second) > len(first) and set(first) <= set(second), "the second drag adds to the selection")
    taken = next(n for n in first if page.position(n) is not None and
                 d.execute_script("return window.sc1map.countText(arguments[0])", n) == "")
    check(page.inked(page.position(taken), BLUE) > 10, taken + ", selected, has its ring")
    frame_after_release("town, a shift-click that takes " + taken + " out", shift_click(taken))
    check(taken not in selected(), taken + " is no longer selected")
    frame_after_release("town, another drag after it", shift_drag(400, 250, 520, 370))
    d.execute_script("document.getElementById('clear').click()")
    page.matches_fresh("town, the selection cleared", MOST)
    check(page.inked({"x": 570, "y": 370}, BLUE, 150) == 0, "no selection ring is left once it is cleared")

    # The example's labels keep clear of the rings, placed anew as they come and go.
    page.open_page("FIELD")
    page.settle("field opened")
    before = d.execute_script("return window.sc1map.labelBox('9:5')")
    frame_after_release("field, 9:5 shift-clicked", shift_click("9:5"))
    check(page.inked(page.position("9:5"), BLUE) > 10, "9:5, selected, has its ring")
    frame_after_release("field, 9:5 shift-clicked again", shift_click("9:5"))
    check(page.inked(page.position("9:5"), BLUE) == 0, "9:5, taken out again, has none")
    check(d.execute_script("return window.sc1map.labelBox('9:5')") == before,
          "9:5's label is back where it was without its ring")

    # A comparison's rings under the selection's, a found and pinned one over it.
    page.open_page("CHANGES")
    page.settle("changes opened")
    field = d.find_element(page.by.ID, "find")
    field.send_keys("9:3", page.keys.ENTER)
    page.matches_fresh("changes, 9:3 found", MOST)
    w, h = d.execute_script("const b = document.getElementById('canvas').getBoundingClientRect();"
                            "return [b.width, b.height]")
    frame_after_release("changes, a shift-drag over every mark", shift_drag(5, 5, w - 5, h - 5))
    frame_after_release("changes, 9:3, found and changed, shift-clicked out", shift_click("9:3"))
    frame_after_release("changes, 9:3 shift-clicked back", shift_click("9:3"))

    # A selection made before the picture of a new view is whole: after a pan,
    # and while the town's buildings are drawn again after being switched off.
    page.open_page("TOWN", 30)
    page.settle("town opened")
    page.drag_by(600, 300, 35, 20)
    target = in_view()
    shift_click(target)()
    check(target in selected(), "a shift-click just after a pan selects " + target)
    page.matches_fresh("town, a shift-click just after a pan", MOST)
    d.find_element(page.by.ID, "type-9").click()
    page.settle("town, buildings off")
    d.execute_script("document.getElementById('type-9').click()")
    shift_drag(300, 200, 700, 500)()
    busy = not d.execute_script("return window.sc1map.settled()")
    print("the drag came %s the buildings were drawn whole" % ("before" if busy else "after"))
    check(len(selected()) > 100, "a shift-drag as the buildings are drawn again selects them")
    page.matches_fresh("town, a shift-drag as the buildings are drawn again", MOST)
finally:
    browser.close()
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("%d checks failed" % len(failures), file=sys.stderr)
    sys.exit(1)
print("all checks passed")
