"""A headless Chromium driven through WebDriver, for the map page's test and
its screenshot: the distribution's chromium, chromium-driver and
python3-selenium, started with nothing that reaches the network."""
import os
import shutil
import sys
import tempfile


class CannotStart(Exception):
    """Why no browser could be started here."""


def import_selenium():
    """The selenium package; where another python3 comes first on the path, the
    distribution's own, which holds python3-selenium, runs the script instead."""
    try:
        import selenium  # noqa: F401
        return
    except ImportError:
        system = "/usr/bin/python3"
        if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system) \
                and not os.environ.get("SC1RESIZE_REEXEC"):
            os.environ["SC1RESIZE_REEXEC"] = "1"
            os.execv(system, [system] + sys.argv)
        raise CannotStart("python3-selenium is not installed")


class Browser:
    """A fresh browser with its own profile folder, removed when it is closed."""

    def __init__(self, width=1280, height=800):
        import_selenium()
        from selenium import webdriver
        from selenium.common.exceptions import WebDriverException
        from selenium.webdriver.chrome.service import Service

        binary = shutil.which("chromium") or shutil.which("chromium-browser")
        driver = shutil.which("chromedriver")
        if binary is None or driver is None:
            raise CannotStart("chromium or chromedriver is not on the path (chromium, chromium-driver)")
        self.profile = tempfile.mkdtemp(prefix="sc1map-chromium-")
        self.downloads = os.path.join(self.profile, "downloads")
        os.mkdir(self.downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = binary
        for argument in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", "--disable-quic",
                         "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height),
                         "--hide-scrollbars", "--force-device-scale-factor=1"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox will not run as root
        options.add_experimental_option("prefs", {"download.default_directory": self.downloads,
                                                  "download.prompt_for_download": False})
        try:
            self.driver = webdriver.Chrome(service=Service(driver), options=options)
        except WebDriverException as error:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise CannotStart("Chromium does not start here: %s" % str(error).strip().splitlines()[0])
        # The page must work alone: every request to a network is refused.
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                                    {"offline": True, "latency": 0, "downloadThroughput": -1,
                                     "uploadThroughput": -1})
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": self.downloads})

    def set_viewport(self, width, height):
        """Makes the page's own area exactly width by height CSS pixels, as a
        window of some larger size leaves it, whatever this Chromium draws
        around a page."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
