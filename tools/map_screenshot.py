#!/usr/bin/env python3
"""Makes the README's picture of the HTML map: the example file's page in
headless Chromium, with the buildings picked by a shift-drag, their plan shown,
and the details of one object.

    tools/map_screenshot.py [BUILD_DIR [OUTPUT.png]]

BUILD_DIR (build by default) holds sc1resize and example/FIELD.sc1, as the
README's first command leaves them; OUTPUT is doc/map.png by default."""
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from chromium_session import Browser, CannotStart  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else "build"
output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "doc", "map.png")
program = os.path.abspath(os.path.join(build, "sc1resize"))
example = os.path.abspath(os.path.join(build, "example"))

with tempfile.TemporaryDirectory() as work:
    page = os.path.join(work, "FIELD.html")
    with open(page, "wb") as f:
        subprocess.run([program, "--list", "FIELD", "--format", "html"], cwd=example, stdout=f, check=True)
    try:
        browser = Browser(1100, 900)
    except CannotStart as why:
        sys.exit("map_screenshot.py: " + str(why))
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select

    d = browser.driver
    try:
        d.get("file://" + page)
        while not d.execute_script("return window.sc1map && window.sc1map.ready === true"):
            time.sleep(0.05)
        position = lambda name: d.execute_script("return window.sc1map.screenPosition(arguments[0])", name)  # noqa
        # Closer to the town, with its middle found and centred.
        d.find_element(By.ID, "find").send_keys("9:3", Keys.ENTER)
        middle = position("9:3")
        ActionChains(d).scroll_from_origin(ScrollOrigin.from_viewport(int(middle["x"]), int(middle["y"])), 0,
                                           -450).perform()
        time.sleep(0.3)
        Select(d.find_element(By.ID, "factor")).select_by_visible_text("16")
        points = [position("9:%d" % n) for n in range(1, 6)]
        x0, y0 = min(p["x"] for p in points) - 12, min(p["y"] for p in points) - 12
        x1, y1 = max(p["x"] for p in points) + 12, max(p["y"] for p in points) + 12
        ActionChains(d).key_down(Keys.SHIFT).perform()
        actions = ActionBuilder(d)
        actions.pointer_action.move_to_location(int(x0), int(y0))
        actions.pointer_action.pointer_down()
        actions.pointer_action.move_to_location(int(x1), int(y1))
        actions.pointer_action.pointer_up()
        actions.perform()
        ActionChains(d).key_up(Keys.SHIFT).perform()
        hover = position("9:3")
        actions = ActionBuilder(d)
        actions.pointer_action.move_to_location(int(hover["x"]), int(hover["y"]))
        actions.perform()
        time.sleep(0.3)
        os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
        d.save_screenshot(output)
    finally:
        browser.close()
print("wrote %s (%d bytes)" % (output, os.path.getsize(output)))
