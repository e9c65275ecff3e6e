"""What the map page's browser tests do to a page: open it, find a mark, read
the details, point, wheel and drag, count the ink about a point, wait for the
exact picture and compare it with one drawn afresh. Chromium comes from
tools/chromium_session.py; each failed check goes to check(), which keeps it
in failures for the test to end on."""
import os
import sys
import time

failures = []


def check(condition, what):
    """Keeps a check that failed, and tells it at once."""
    if not condition:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)


class MapPage:
    """The pages of a folder, shown one at a time in one browser."""

    def __init__(self, driver, folder, check):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        self.d, self.folder, self.check = driver, folder, check
        self.chains, self.builder, self.origin, self.by, self.keys = (ActionChains, ActionBuilder, ScrollOrigin, By,
                                                                      Keys)

    def open_page(self, name, seconds=5):
        self.d.get("file://" + os.path.join(self.folder, name + ".html"))
        for _ in range(int(seconds * 20)):
            if self.d.execute_script("return window.sc1map && window.sc1map.ready === true"):
                return
            time.sleep(0.05)
        raise AssertionError("the page of %s never became ready" % name)

    def position(self, name):
        return self.d.execute_script("return window.sc1map.screenPosition(arguments[0])", name)

    def details(self):
        return self.d.find_element(self.by.ID, "details").text

    def pointer(self, *steps, shift=False):
        """Moves, presses and releases the mouse at points of the viewport."""
        if shift:
            self.chains(self.d).key_down(self.keys.SHIFT).perform()
        actions = self.builder(self.d)
        for step in steps:
            if step == "down":
                actions.pointer_action.pointer_down()
            elif step == "up":
                actions.pointer_action.pointer_up()
            else:
                actions.pointer_action.move_to_location(int(round(step[0])), int(round(step[1])))
        actions.perform()
        if shift:
            self.chains(self.d).key_up(self.keys.SHIFT).perform()

    def wheel(self, at, amount):
        self.chains(self.d).scroll_from_origin(self.origin.from_viewport(int(at["x"]), int(at["y"])), 0,
                                               amount).perform()
        time.sleep(0.2)

    def inked(self, at, colour, reach=14):
        """How many pixels of the canvas around a point have the colour, "#rrggbb"."""
        return self.d.execute_script("""
            const [x, y, reach, colour] = arguments;
            const canvas = document.getElementById('canvas'), box = canvas.getBoundingClientRect();
            const scale = canvas.width / box.width;
            const size = Math.round(2 * reach * scale);
            const pixels = canvas.getContext('2d').getImageData(Math.round((x - box.left - reach) * scale),
                Math.round((y - box.top - reach) * scale), size, size).data;
            const want = [1, 3, 5].map(i => parseInt(colour.substr(i, 2), 16));
            let n = 0;
            for (let i = 0; i < pixels.length; i += 4) {
              if (Math.abs(pixels[i] - want[0]) + Math.abs(pixels[i + 1] - want[1]) +
                  Math.abs(pixels[i + 2] - want[2]) < 30) n++;
            }
            return n;""", at["x"], at["y"], reach, colour)

    def settle(self, what):
        """Waits until the page shows the exact picture of its view."""
        for _ in range(200):
            if self.d.execute_script("return window.sc1map.settled()"):
                return True
            time.sleep(0.05)
        self.check(False, what + ": the exact picture is drawn once the moves stop")
        return False

    def drag_by(self, x, y, dx, dy, shift=False):
        """A drag, pressed, moved once and released through the browser's own input."""
        for kind, at in (("mousePressed", (x, y)), ("mouseMoved", (x + dx, y + dy)),
                         ("mouseReleased", (x + dx, y + dy))):
            self.d.execute_cdp_cmd("Input.dispatchMouseEvent",
                                   {"type": kind, "x": at[0], "y": at[1], "button": "left",
                                    "buttons": 0 if kind == "mouseReleased" else 1, "clickCount": 1,
                                    "modifiers": 8 if shift else 0})

    def canvas_size(self):
        return self.d.execute_script("const c = document.getElementById('canvas'); return [c.width, c.height]")

    def matches_fresh(self, what, most=None):
        """Once settled, whether the picture shown is one drawn afresh from
        every object at its view: at most `most` pixels apart (by default one
        in 2,000)."""
        if not self.settle(what):
            return False
        w, h = self.canvas_size()
        most = w * h // 2000 if most is None else most
        wrong = self.d.execute_script("return window.sc1map.differenceFromFresh(40)")
        self.check(wrong <= most, what + ": the picture is a fresh one's (%d pixels differ, at most %d)"
                   % (wrong, most))
        return wrong <= most
