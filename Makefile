# The two commands a newcomer needs: `make run` and `make test`. Both install
# what is missing first (scripts/install-deps), so they work on a fresh Debian 12.
.PHONY: run test soak deps build sanitize fuzz tsan portable browser-deps bench screenshots package clean

FUZZ_SECONDS ?= 20

run: build
	scripts/run-velto build/default

test: build sanitize fuzz tsan portable browser-deps
	scripts/run-tests build/sanitize -L unit -j2
	scripts/run-tests build/portable -L 'unit|integration' -j2
	TSAN_OPTIONS=suppressions=$(CURDIR)/tests/harness/tsan.supp scripts/run-tests build/tsan -R '$(TSAN_TESTS)' -j2
	scripts/run-tests build/default -LE soak -j2

# The long audio runs (the click train for five minutes on each server): what
# to run after a change to the audio code, before it lands.
soak: build
	scripts/run-tests build/default -L soak -j2

deps:
	bash scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize

# Bounded libFuzzer runs of the text readers; `make fuzz FUZZ_SECONDS=600` for a long one.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	scripts/run-fuzz build/fuzz $(FUZZ_SECONDS)

# The core with every Linux back end switched off, built by a second compiler
# (clang): what a port keeps. Only the core's unit and integration tests are in it.
portable: deps
	cmake --preset portable
	cmake --build --preset portable

# playwright-core for the browser test, at the version package-lock.json pins.
browser-deps: deps
	cd tests/browser && npm ci --no-audit --no-fund --loglevel=error

# The audio pipeline and queues under ThreadSanitizer (only those tests are built).
TSAN_TESTS = ^(SerialQueue|MixPipeline|Pipeline/|MakePCMBuffer|DeliverSystemAudioBlock|AudioCaptureTest|RecordingSessionTest|RecordedFile|AacFileWriter)
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan

# Benchmarks (speed and memory), then the program's own cost on each audio server; not part of `make test`.
bench: build
	for bench in build/default/tests/bench/velto_*_bench; do "$$bench" || exit 1; done
	tests/bench/program-cost build/default

# The panel in each state as PNG files (offscreen, twice the size for sharpness).
screenshots: build
	QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 build/default/tools/screenshots/velto_screenshots build/screenshots/100
	QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 build/default/tools/screenshots/velto_screenshots build/screenshots/200

# A .deb of the program (build/default/velto_*.deb): apt install ./velto_*.deb
package: build
	cmake --build --preset default --target package

clean:
	rm -rf build
