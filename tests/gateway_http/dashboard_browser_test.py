#!/usr/bin/python3
"""The dashboard in headless Chromium: gwd on two simulated modems (make serve's script), a
400-character message typed in the compose form and sent to the first modem's own number; the
outbox shows it delivered and the inbox shows it as one message; a balance query typed in the
first modem's USSD box shows the network's answer. Screenshots go to
BUILD/test-artifacts/dashboard.
    dashboard_browser_test.py BUILD_DIR
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import Select, WebDriverWait

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OWN_NUMBER = "+491701230001"   # sim1's number in the serve script


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_gateway(build, port):
    serve = subprocess.Popen([os.path.join(ROOT, "tools/serve/serve.sh"), build, str(port)],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []
    deadline = time.monotonic() + 60
    for line in serve.stdout:
        lines.append(line)
        if line.startswith("dashboard:"):
            return serve, line.split()[1]
        if time.monotonic() > deadline:
            break
    serve.terminate()
    raise RuntimeError("the serve script did not start:\n" + "".join(lines))


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--user-data-dir=" + profile, "--window-size=412,1400"):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def main():
    build = os.path.abspath(sys.argv[1])
    artifacts = os.path.join(build, "test-artifacts", "dashboard")
    os.makedirs(artifacts, exist_ok=True)
    serve, url = start_gateway(build, free_port())
    profile = tempfile.mkdtemp(prefix="gwd-chromium-")
    driver = None
    try:
        driver = browser(profile)
        wait = WebDriverWait(driver, 60)
        driver.get(url)
        # The token leaves the address once the page has it.
        wait.until(lambda d: "token" not in d.current_url)
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#modems li > .lamp.on:nth-child(2)")) == 2)
        wait.until(lambda d: [e.text for e in d.find_elements(By.CSS_SELECTOR, "#modems li > .state")] == ["up", "up"])
        wait.until(lambda d: d.find_element(By.ID, "live-text").text == "live")
        driver.save_screenshot(os.path.join(artifacts, "1-modems.png"))

        text = ("The quick brown fox jumps over the lazy dog. " * 9)[:399] + "!"
        assert len(text) == 400
        driver.find_element(By.ID, "to").send_keys(OWN_NUMBER)
        driver.find_element(By.ID, "text").send_keys(text)
        wait.until(ec.text_to_be_present_in_element((By.ID, "counter"), "400 characters"))
        counter = driver.find_element(By.ID, "counter").text
        assert "GSM 7-bit" in counter and "3 parts" in counter, counter
        Select(driver.find_element(By.ID, "modem")).select_by_value("sim1")
        driver.save_screenshot(os.path.join(artifacts, "2-compose.png"))
        driver.find_element(By.ID, "send").click()
        wait.until(ec.text_to_be_present_in_element((By.ID, "compose-result"), "queued as message"))

        delivered = "#outbox li.message .status.delivered"
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, delivered))
        item = driver.find_element(By.CSS_SELECTOR, "#outbox li.message")
        timeline = item.find_element(By.CSS_SELECTOR, ".timeline").text
        for step in ("queued", "sent (part 3)", "report (part 1)"):
            assert step in timeline, timeline

        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#inbox li.message"))
        inbox = driver.find_elements(By.CSS_SELECTOR, "#inbox li.message")
        assert len(inbox) == 1, [i.text for i in inbox]
        shown = inbox[0].find_element(By.CSS_SELECTOR, ".text").text
        assert shown == text, (len(shown), shown)
        assert "3 parts" in inbox[0].text, inbox[0].text
        driver.save_screenshot(os.path.join(artifacts, "3-delivered-and-received.png"))

        box = driver.find_element(By.CSS_SELECTOR, ".ussd-box[data-modem='sim1']")
        box.find_element(By.CSS_SELECTOR, ".ussd-input").send_keys("*100#")
        box.find_element(By.CSS_SELECTOR, ".ussd-send").click()
        wait.until(ec.text_to_be_present_in_element(
            (By.CSS_SELECTOR, ".ussd-box[data-modem='sim1'] .ussd-log"), "Balance: 12.34 EUR"))
        log = box.find_element(By.CSS_SELECTOR, ".ussd-log").text
        assert "*100#" in log, log
        driver.save_screenshot(os.path.join(artifacts, "4-ussd-balance.png"))
        print("dashboard test passed; screenshots in " + artifacts)
        return 0
    except Exception:
        if driver:
            driver.save_screenshot(os.path.join(artifacts, "failure.png"))
            with open(os.path.join(artifacts, "failure.html"), "w") as page:
                page.write(driver.page_source)
        raise
    finally:
        if driver:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
        serve.send_signal(signal.SIGTERM)
        serve.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
