"""The map page's figures in headless Chromium with the software canvas, for
map_page.sh: for each page given, the first picture after navigation and,
measured in the page, the median time from an input event to the frame that
shows it (a zoom step, a pan move, a shift-drag over about 1,000 objects,
released at once and after a rest), and the JS heap plus the array buffers
after them. Prints "NAME FIGURE VALUE" lines.

    map_page.py TOOLS_DIR NAME=PAGE.html...

A frame is timed from the event's own timeStamp (a wheel step is made in the
page, see ZOOM; pans and drags come through the browser's input) to a message posted from the
animation frame after it; for a shift-drag, to the end of the page's own frame
(window.sc1map.onFrame) that shows the exact picture (window.sc1map.settled),
where the page tells these, else to the frame after the event."""
import statistics
import sys
import time

sys.path.insert(0, sys.argv[1])
from chromium_session import Browser  # noqa: E402

# Installed before each page's own scripts: the first picture is the frame
# after the page says it is ready; each input event answers with the time to
# the frame that shows it.
PROBE = """
window.__frames = [];
window.__first = null;
const firstLook = () => {
  if (window.sc1map && window.sc1map.ready) {
    requestAnimationFrame(() => { window.__first = performance.now(); });
    return;
  }
  requestAnimationFrame(firstLook);
};
requestAnimationFrame(firstLook);
window.addEventListener('message', e => {
  if (e.data && e.data.sc1frame !== undefined) window.__frames.push(performance.now() - e.data.sc1frame);
});
const answer = (e, wholePicture) => {
  const at = e.timeStamp;
  if (wholePicture && window.sc1map.settled) {
    // From the end of the page's own frame, in the frame that shows it.
    window.sc1map.onFrame = () => {
      if (!window.sc1map.settled()) return;
      window.sc1map.onFrame = null;
      window.postMessage({ sc1frame: at }, '*');
    };
    return;
  }
  const look = () => requestAnimationFrame(() => {
    if (wholePicture && window.sc1map.settled && !window.sc1map.settled()) { look(); return; }
    window.postMessage({ sc1frame: at }, '*');
  });
  look();
};
window.addEventListener('wheel', e => answer(e, false), true);
window.addEventListener('pointermove', e => { if (e.buttons === 1 && !e.shiftKey) answer(e, false); }, true);
window.addEventListener('pointerup', e => { if (e.shiftKey) answer(e, true); }, true);
"""

# How long the pointer rests before the release of a rested shift-drag. The
# browser sends a move to the page in the frame of the next display tick, and
# a release so soon after it waits for the tick after that (some 14 ms here),
# whatever the page does; a release after a rest is shown in the first frame
# the browser can make, so its figure is the page's own time.
REST = 0.1

# A wheel step made in the page: the browser's own input path adds some 20 ms
# before any page sees a wheel event, the same for 11 objects as for 250,000.
ZOOM = """
const [x, y, delta] = arguments;
document.getElementById('canvas').dispatchEvent(new WheelEvent('wheel', {deltaY: delta, clientX: x, clientY: y,
                                                                         cancelable: true, bubbles: true}));
"""


def main():
    browser = Browser(1280, 800)
    d = browser.driver
    d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE})
    browser.set_viewport(1280, 800)
    mouse = lambda kind, x, y, buttons=0, modifiers=0, **more: d.execute_cdp_cmd(  # noqa: E731
        "Input.dispatchMouseEvent", dict({"type": kind, "x": x, "y": y, "buttons": buttons, "modifiers": modifiers,
                                          "button": "left" if kind != "mouseMoved" else "none", "clickCount": 1},
                                         **more))

    def frames(count):
        for _ in range(600):
            got = d.execute_script("return window.__frames.length")
            if got >= count:
                return
            time.sleep(0.02)

    def taken():
        values = d.execute_script("const f = window.__frames; window.__frames = []; return f;")
        return statistics.median(values) if values else float("nan")

    try:
        for argument in sys.argv[2:]:
            name, page = argument.split("=", 1)
            start = time.time()
            d.get("file://" + page)
            for _ in range(1200):
                if d.execute_script("return window.__first"):
                    break
                time.sleep(0.02)
            first = d.execute_script("return window.__first")
            print("%s page_bytes %d" % (name, len(open(page, "rb").read())))
            print("%s first_picture_ms %.0f" % (name, first))
            print("%s wall_to_first_s %.2f" % (name, time.time() - start))
            box = d.execute_script("const b = document.getElementById('canvas').getBoundingClientRect();"
                                   "return [b.left, b.top, b.width, b.height]")
            cx, cy = box[0] + box[2] / 2, box[1] + box[3] / 2
            time.sleep(0.5)
            # Zoom steps, in and out about the middle, as a hand turns a wheel.
            d.execute_script("window.__frames = []")
            for step in range(20):
                d.execute_script(ZOOM, cx, cy, -100 if step % 4 < 2 else 100)
                frames(step + 1)
                time.sleep(0.05)
            print("%s zoom_ms %.1f" % (name, taken()))
            time.sleep(0.4)
            # A pan of 20 moves of 6 pixels.
            mouse("mousePressed", cx, cy, buttons=1)
            for step in range(20):
                mouse("mouseMoved", cx + 6 * (step + 1), cy + 3 * (step + 1), buttons=1)
                frames(step + 1)
                time.sleep(0.03)
            mouse("mouseReleased", cx + 120, cy + 60)
            print("%s pan_ms %.1f" % (name, taken()))
            time.sleep(0.4)
            # Shift-drags over a square that holds about 1,000 objects at the
            # fitted view: released at once after the last move, then, from
            # no selection again, after the pointer rests (see REST).
            count = d.execute_script("return document.querySelector('.counts').textContent")
            objects = int(count.split()[0])
            side = box[3] * 0.9 * min(1.0, (1000 / max(objects, 1)) ** 0.5)
            for figure, rest in (("shift_drag_ms", 0), ("shift_drag_rested_ms", REST)):
                d.execute_script("document.getElementById('clear').click()")
                time.sleep(0.3)
                d.execute_script("window.__frames = []")
                for turn in range(5):
                    x0, y0 = cx - side / 2 + 30 * turn - 60, cy - side / 2
                    mouse("mousePressed", x0, y0, buttons=1, modifiers=8)
                    mouse("mouseMoved", x0 + side / 2, y0 + side / 2, buttons=1, modifiers=8)
                    mouse("mouseMoved", x0 + side, y0 + side, buttons=1, modifiers=8)
                    time.sleep(rest)
                    mouse("mouseReleased", x0 + side, y0 + side, modifiers=8)
                    frames(turn + 1)
                    time.sleep(0.3)
                print("%s %s %.1f" % (name, figure, taken()))
            selected = d.execute_script("return window.sc1map.selected().length")
            print("%s shift_drag_selected %d" % (name, selected))
            d.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
            heap = d.execute_cdp_cmd("Runtime.getHeapUsage", {})
            used = heap.get("usedSize", 0) + heap.get("backingStorageSize", 0)
            print("%s memory_mib %.1f" % (name, used / 1048576))
    finally:
        browser.close()


main()
