# make run   - install what running needs, build the application alone, start it from run/
# make test  - install what the tests need, build, run every test (under C.UTF-8 and es_VE.UTF-8)
# make package - build the .deb (CPack) in build-package/ and check its contents
# make bench - build and run the benchmarks
# make test-sanitize - build every test with AddressSanitizer and UBSan and run them
# make fuzz FUZZ_SECONDS=N - build the libFuzzer targets with clang and run each for N seconds
BUILD_DIR ?= build
BENCH_DIR ?= build-bench
SAN_DIR   ?= build-sanitize
FUZZ_DIR  ?= build-fuzz
PKG_DIR   ?= build-package
# The folder make run starts the program from: its database and backups live there, outside every
# build folder, so that no make target deletes them.
RUN_DIR   ?= run
SHOTS_DIR ?= $(BUILD_DIR)/screenshots
DEPS = bash scripts/install-deps.sh
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= fuzz_xlsx fuzz_medicos fuzz_empresas fuzz_monto fuzz_declaracion fuzz_csv
CMAKE_FLAGS ?=
# QUORVI_WERROR=ON (on the command line or in the environment) turns warnings into errors; CI sets
# it for both test builds.
ifeq ($(QUORVI_WERROR),ON)
CMAKE_FLAGS += -DQUORVI_WERROR=ON
endif

.PHONY: deps configure configure-app build run test bench screenshots test-sanitize fuzz package clean

# Everything a developer uses: the tests' libraries, the formatter, a virtual display.
deps:
	@$(DEPS) dev

configure:
	@$(DEPS) test
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVI_TESTS=ON \
	  $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR)

# What running needs, and a build folder without tests when there is none yet (make test adds
# them to it).
configure-app:
	@$(DEPS) run
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake -S . -B $(BUILD_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVI_TESTS=OFF $(CMAKE_FLAGS) >/dev/null

# Only the application is built.
run: configure-app
	@cmake --build $(BUILD_DIR) --target quorvi_retenciones
	@mkdir -p $(RUN_DIR)
	@cp --remove-destination $(BUILD_DIR)/quorvi_retenciones $(BUILD_DIR)/quorvi_tech_labs.ico $(RUN_DIR)/
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No hay pantalla (DISPLAY vacio): la aplicacion necesita un escritorio para abrir su ventana."; \
	  exit 1; \
	fi
	@$(RUN_DIR)/quorvi_retenciones

# The suite runs twice: under C.UTF-8, then under es_VE.UTF-8, the locale of the users' desktops
# (a decimal comma; scripts/install-deps.sh test generates it).
test: build
	@cd $(BUILD_DIR) && LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen \
	  ctest --output-on-failure -j2
	@echo "== The suite again under es_VE.UTF-8"
	@cd $(BUILD_DIR) && LANG=es_VE.UTF-8 LC_ALL=es_VE.UTF-8 QT_QPA_PLATFORM=offscreen \
	  ctest --output-on-failure -j2

bench:
	@$(DEPS) bench
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVI_TESTS=OFF -DQUORVI_BENCH=ON \
	  $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_DIR)
	@for b in $(BENCH_DIR)/bench_*; do echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b || exit 1; done

# SHOTS_DIR=docs/img renders the user guide's pictures.
screenshots: configure-app
	@cmake --build $(BUILD_DIR) --target quorvi_screenshots
	@mkdir -p $(SHOTS_DIR)
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/quorvi_screenshots $(SHOTS_DIR)

# -O1 keeps the sanitized build and its run short enough for CI.
test-sanitize:
	@$(DEPS) test
	@cmake -S . -B $(SAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
	  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DQUORVI_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SAN_DIR)
	@cd $(SAN_DIR) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j2

# Corpora grow in $(FUZZ_DIR)/corpus/<target>; crashes land in $(FUZZ_DIR)/artifacts. Niced: the
# fuzzers take whole cores.
fuzz:
	@$(DEPS) fuzz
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

# The package: the application alone, built for /usr, with its desktop entry, icons and metadata;
# scripts/check-package.sh lists it, validates its desktop entry and metadata, and starts it.
package:
	@$(DEPS) package
	@cmake -S . -B $(PKG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVI_TESTS=OFF \
	  -DQUORVI_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(PKG_DIR)
	@cd $(PKG_DIR) && rm -f *.deb && cpack -G DEB >/dev/null
	@bash scripts/check-package.sh $(PKG_DIR)/*.deb

# Build folders only: the data of make run lives in $(RUN_DIR), which no target deletes.
clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(SAN_DIR) $(FUZZ_DIR) $(PKG_DIR)
