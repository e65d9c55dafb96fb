# The two commands a newcomer needs: `make run` and `make test`. Both install
# what is missing first (scripts/install-deps), so they work on a fresh Debian 12.
.PHONY: run test deps build sanitize fuzz tsan bench clean

FUZZ_SECONDS ?= 20

run: build
	scripts/run-velto build/default/src/app/velto

test: build sanitize fuzz tsan
	scripts/run-tests build/sanitize -L unit -j2
	scripts/run-tests build/tsan -R '$(TSAN_TESTS)' -j2
	scripts/run-tests build/default -j2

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

# The audio pipeline and queues under ThreadSanitizer (only those tests are built).
TSAN_TESTS = ^(SerialQueue|MixPipeline|Pipeline/|MakePCMBuffer|DeliverSystemAudioBlock|AudioCaptureTest|RecordingSessionTest|RecordedFile|AacFileWriter)
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan

# CPU cost of recording: one hour through the pipeline beside the AAC encoder alone.
bench: build
	build/default/tests/bench/velto_audio_bench

clean:
	rm -rf build
