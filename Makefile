# make run   - install what is missing, build, start the application
# make test  - install what is missing, build, run every test
# make bench - build and run the benchmarks
# make test-sanitize - build every test with AddressSanitizer and UBSan and run them
# make fuzz FUZZ_SECONDS=N - build the libFuzzer targets with clang and run each for N seconds
BUILD_DIR ?= build
BENCH_DIR ?= build-bench
SAN_DIR   ?= build-sanitize
FUZZ_DIR  ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= fuzz_xlsx fuzz_medicos fuzz_empresas fuzz_monto fuzz_declaracion
CMAKE_FLAGS ?=
# QUORVI_WERROR=ON turns warnings into errors; CI does not set it until the stricter warnings are
# cleared in every build.
ifeq ($(QUORVI_WERROR),ON)
CMAKE_FLAGS += -DQUORVI_WERROR=ON
endif

.PHONY: deps configure build run test bench screenshots test-sanitize fuzz clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No hay pantalla (DISPLAY vacio): la aplicacion necesita un escritorio para abrir su ventana."; \
	  exit 1; \
	fi
	@$(BUILD_DIR)/quorvi_retenciones

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2

bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVI_TESTS=OFF -DQUORVI_BENCH=ON >/dev/null
	@cmake --build $(BENCH_DIR)
	@for b in $(BENCH_DIR)/bench_*; do echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b || exit 1; done

screenshots: build
	@mkdir -p $(BUILD_DIR)/screenshots
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/quorvi_screenshots $(BUILD_DIR)/screenshots

# -O1 keeps the sanitized build and its run short enough for CI.
test-sanitize: deps
	@cmake -S . -B $(SAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
	  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DQUORVI_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SAN_DIR)
	@cd $(SAN_DIR) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j2

# Corpora grow in $(FUZZ_DIR)/corpus/<target>; crashes land in $(FUZZ_DIR)/artifacts. Niced: the
# fuzzers take whole cores.
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORVI_FUZZ=ON -DQUORVI_TESTS=OFF -DQUORVI_LAYERS="rules;database;xlsx;import;declaration" \
	  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
	  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
	@cmake --build $(FUZZ_DIR)
	@rm -rf $(FUZZ_DIR)/seeds && $(FUZZ_DIR)/fuzz_make_seeds $(FUZZ_DIR)/seeds tests/fixtures/*.xlsx
	@mkdir -p $(FUZZ_DIR)/artifacts
	@for t in $(FUZZ_TARGETS); do \
	  seeds=$${t#fuzz_}; dict=; \
	  case $$t in fuzz_xlsx|fuzz_medicos|fuzz_empresas) dict=-dict=fuzz/xlsx.dict;; esac; \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t; \
	  echo "== $$t ($(FUZZ_SECONDS) s)"; \
	  nice -n 19 $(FUZZ_DIR)/$$t $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/seeds/$$seeds $$dict \
	    -max_total_time=$(FUZZ_SECONDS) -timeout=60 -rss_limit_mb=2560 -max_len=65536 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t- \
	    >$(FUZZ_DIR)/$$t.log 2>&1; rc=$$?; \
	  grep -E "INITED|DONE|number_of_executed_units|peak_rss_mb|ERROR|SUMMARY|Test unit written" \
	    $(FUZZ_DIR)/$$t.log; \
	  test $$rc -eq 0 || { echo "$$t failed: see $(FUZZ_DIR)/$$t.log"; exit 1; }; \
	done

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(SAN_DIR) $(FUZZ_DIR)
