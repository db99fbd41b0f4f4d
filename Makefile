# Two entry points on a fresh Debian 12 machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build run test unit webui webui-test

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash scripts/run $(BUILD)

unit:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

webui:
	cd webui && npm run build

webui-test:
	cd webui && npm test && npm run test:page

test: build
	$(MAKE) unit
	$(MAKE) webui-test
