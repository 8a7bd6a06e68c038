# Two commands: `make run` starts the program, `make test` runs every test.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: run test deps configure build package bench sanitize tsan fuzz clean format

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKURVALO_ENGINE_ONLY=OFF $(CMAKE_FLAGS) >/dev/null

# Everything the tests need: the program, the batch tool and the test programs.
build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the program and its libraries, so that a first start does not wait for the tests.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target kurvalo
	@$(BUILD_DIR)/app/kurvalo

# The Debian package of the program and the batch tool, $(BUILD_DIR)/kurvalo_VERSION_ARCH.deb,
# with its dependencies read from the libraries they link (dpkg-shlibdeps). CPack's output is
# shown only when it fails.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB > cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@ls $(BUILD_DIR)/kurvalo_*.deb

# The engine tests and the fuzzers' seed corpora run twice: in the optimised build, and under
# AddressSanitizer and UndefinedBehaviorSanitizer. The engine tests, the main window's tests of
# work on the worker thread, the fit session's and Fit all of many data sets run a third time
# under ThreadSanitizer.
TSAN_TESTS = engine_tests FitRunTest FitterControlsTest FitSessionTest DataSetsTest
test: build sanitize tsan
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	@ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) -R '^(engine_tests|fuzz_corpus|formula_fuzz_corpus)$$'
	@ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) -R '^($(subst $(eval) ,|,$(TSAN_TESTS)))$$'

sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKURVALO_ENGINE_ONLY=ON -DKURVALO_SANITIZE=ON -DKURVALO_BENCHMARKS=OFF >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) --target engine_tests fuzz_corpus formula_fuzz_corpus

tsan: deps
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKURVALO_THREAD_SANITIZE=ON -DKURVALO_BENCHMARKS=OFF >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)

# A fuzzer (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer), run for
# FUZZ_SECONDS on one core: the data-file fuzzer, or with FUZZ_TARGET=formula the fuzzer of
# typed formulas. New inputs go to $(FUZZ_DIR)/corpus (formula_corpus), faults to $(FUZZ_DIR)/.
FUZZ_TARGET ?= datafile
FUZZ_SEEDS_datafile = tests/fuzz/corpus
FUZZ_SEEDS_formula = tests/fuzz/formula_corpus
FUZZ_CORPUS_datafile = $(FUZZ_DIR)/corpus
FUZZ_CORPUS_formula = $(FUZZ_DIR)/formula_corpus
fuzz:
	@scripts/install-deps --fuzz
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++ -DKURVALO_ENGINE_ONLY=ON -DKURVALO_FUZZ=ON \
		-DKURVALO_BENCHMARKS=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(FUZZ_TARGET)_fuzzer
	@mkdir -p $(FUZZ_CORPUS_$(FUZZ_TARGET))
	$(FUZZ_DIR)/tests/fuzz/$(FUZZ_TARGET)_fuzzer -max_len=4096 -max_total_time=$(FUZZ_SECONDS) \
		-dict=tests/fuzz/$(FUZZ_TARGET).dict -artifact_prefix=$(FUZZ_DIR)/ \
		$(FUZZ_CORPUS_$(FUZZ_TARGET)) $(FUZZ_SEEDS_$(FUZZ_TARGET))

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bench/*Bench; do $$b; done

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR)
