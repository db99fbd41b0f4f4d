# Two entry points on a fresh Debian 12 machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
# The end-to-end suite's hooks are built in for the tests only, never for `make run`.
TEST_HOOKS ?= OFF
test e2e bench: TEST_HOOKS = ON
run: TEST_HOOKS = OFF

.PHONY: setup build run test unit e2e webui-test bench

setup:
	bash scripts/setup

# The web build comes first: the shell embeds it.
build: setup
	cd webui && npm run build
	cmake -S . -B $(BUILD) -G Ninja -DVISTORA_TEST_HOOKS=$(TEST_HOOKS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash scripts/install-desktop-entry $(BUILD)
	bash scripts/run $(BUILD)

unit:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

webui-test:
	cd webui && npm test && npm run test:page

# The real window under WebKitWebDriver and a virtual display.
e2e: build
	bash tests/e2e/run $(BUILD)

test: build
	$(MAKE) unit
	$(MAKE) e2e
	$(MAKE) webui-test

# Performance figures; not part of `make test`. The window bench reads the
# page's frames through a hook of the test build. Every bench runs, whatever
# the others gave; the last line names those that missed a goal or failed.
bench: build
	@missed=""; \
	for b in $(BUILD)/*_bench; do echo "== $$b"; $$b || missed="$$missed $${b##*/}"; done; \
	echo "== window"; \
	xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- node bench/window.mjs $(BUILD) || missed="$$missed window"; \
	echo "== timeline"; \
	xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- node bench/timeline.mjs $(BUILD) || missed="$$missed timeline"; \
	echo "== cut-out"; \
	xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- node bench/cutout.mjs $(BUILD) || missed="$$missed cutout"; \
	if [ -n "$$missed" ]; then echo "== benches that missed a goal or failed:$$missed"; exit 1; fi; \
	echo "== every bench met its goals"
