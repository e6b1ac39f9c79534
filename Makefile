# Tavro: set-up, build, tests and the demo. Each target first installs what is missing from Debian's packages.
#   make demo           build, then run both filters on the shipped example in fresh directories under run/,
#                       and the report (numbers and a picture) on both outputs
#   make test           build and run every test
#   make test-sanitize  the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
#   make test-tsan      the suites that run parallel loops, built with ThreadSanitizer and run on 2, 3, 7 and 15
#                       threads (TSAN_THREADS, TSAN_REPEAT); any data race reported fails it
#   make bench          build the benchmarks (Google Benchmark), then time whole runs (bench/run_bench.sh;
#                       its settings, such as SIZES or BASELINE, pass through the environment)
#   make install        build, then install the programs and their manual pages under PREFIX (default
#                       /usr/local; DESTDIR is honoured for staged installs)
#   make fuzz           build the libFuzzer targets (clang) and run each for FUZZ_SECONDS (default 60)

PACKAGES := cmake g++ make groff libgtest-dev libgmock-dev libbenchmark-dev libtbb-dev locales libnetcdf-dev netcdf-bin pkg-config libcairo2-dev libfontconfig-dev fonts-dejavu-core nlohmann-json3-dev libhdf5-dev hdf5-tools coinor-libclp-dev \
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-xarray
# The fuzz build's compiler and its fuzzer and sanitizer runtimes (clang 14 as Debian 12 ships it).
FUZZ_PACKAGES := clang libclang-rt-14-dev libfuzzer-14-dev
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SAN_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)
PREFIX ?= /usr/local
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# Parallel fuzzing processes per target (libFuzzer -fork); 1 runs each target in one process.
FUZZ_FORKS ?= 1
FUZZ_TARGETS := keyword_reader filter_run number_text convert_netcdf convert_into bathy_report grid_to_hdf5 grid_edit

.PHONY: all deps fuzz-deps build test test-sanitize test-tsan demo bench install fuzz format clean

all: build

# Installs the Debian packages of $(1) that are missing.
define install_packages
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then \
	    (DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing || (apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing)) || exit 1; \
	  elif command -v sudo >/dev/null 2>&1; then \
	    (sudo DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing || (sudo apt-get update && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing)) || exit 1; \
	  else \
	    echo "Please run as root: apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install_packages,$(PACKAGES))

fuzz-deps:
	$(call install_packages,$(FUZZ_PACKAGES))

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

# The tests run under a decimal-comma locale, so number text that leaks the locale fails; the locale is built
# locally when the system has none.
define with_locale
	@mkdir -p $(1)/locale && (test -d $(1)/locale/de_DE.UTF-8 || \
	  localedef -i de_DE -f UTF-8 $(1)/locale/de_DE.UTF-8 2>/dev/null || true)
endef

test: build
	$(call with_locale,$(BUILD))
	cd $(BUILD) && LOCPATH=$(abspath $(BUILD))/locale ctest $(CTEST_FLAGS)

test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAVRO_SANITIZE=ON -DTAVRO_WERROR=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	$(call with_locale,$(SAN_BUILD))
	cd $(SAN_BUILD) && LOCPATH=$(abspath $(SAN_BUILD))/locale ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest $(CTEST_FLAGS)

# ThreadSanitizer: the suites whose code runs on the worker pool. Those that can repeat in one process run
# TSAN_REPEAT times per thread count (a race that shows once in many runs still shows); the grid-file and
# end-to-end suites, some of whose cases change their process (a file-size limit, open files) as CTest's one
# process per case allows, run one process per case, once per thread count. The reports go to
# files (the tests capture standard error, which would swallow them) and are printed at the end. A program
# built with ThreadSanitizer cannot start under an address-space limit (its shadow memory is reserved up
# front), so the run under `ulimit -v` is left out. The scheduler's library is not instrumented:
# tests/tsan_suppressions.txt says which of its reports are dropped, and why.
TSAN_THREADS ?= 2 3 7 15
TSAN_REPEAT ?= 20
TSAN_REPEATED := test_parallel test_filter test_horizontal_map test_enter_data test_number_text
TSAN_ONCE := test_grid_data test_e2e test_grid_edit
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_WERROR=ON -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_REPEATED) $(TSAN_ONCE) TavroBatimFilter
	$(call with_locale,$(TSAN_BUILD))
	@logs=$(abspath $(TSAN_BUILD))/tsan-logs; rm -rf $$logs; mkdir -p $$logs; status=0; \
	for threads in $(TSAN_THREADS); do \
	  for suite in $(TSAN_REPEATED) $(TSAN_ONCE); do \
	    cases=-FilterRun.RunningOutOfMemoryStopsWithAMessage; repeat=$(TSAN_REPEAT); \
	    case " $(TSAN_REPEATED) " in *" $$suite "*) ;; *) repeat=1; cases=$$($(TSAN_BUILD)/bin/$$suite \
	      --gtest_list_tests | awk '/^[^ ]/ { s = $$1 } /^  / && s $$1 != "FilterRun.RunningOutOfMemoryStopsWithAMessage" { print s $$1 }');; esac; \
	    echo "$$suite on $$threads threads, $$repeat run(s)"; \
	    for only in $$cases; do \
	      (cd $(TSAN_BUILD) && LOCPATH=$(abspath $(TSAN_BUILD))/locale OMP_NUM_THREADS=$$threads \
	        TSAN_OPTIONS="halt_on_error=0 history_size=7 log_path=$$logs/$$suite.$$threads suppressions=$(abspath tests/tsan_suppressions.txt)" \
	        ./bin/$$suite --gtest_repeat=$$repeat --gtest_brief=1 --gtest_filter=$$only) || status=1; \
	    done; \
	  done; \
	done; \
	if [ -n "$$(ls $$logs)" ]; then cat $$logs/*; echo "ThreadSanitizer reports: $$logs"; status=1; fi; \
	exit $$status

demo: build
	@bash examples/run_demo.sh $(BUILD)/bin/TavroBatimFilter

# The whole-run benchmark also needs GNU time and numpy (bench/make_grid.py), and GMT for its side-by-side figures.
bench: PACKAGES += time python3-numpy gmt
bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVRO_WERROR=ON -DTAVRO_BUILD_BENCHMARKS=ON -DTAVRO_BUILD_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target TavroBatimFilter TavroGridConvert TavroGridToHDF5 TavroBathyReport \
	  bm_number_text bm_enter_data bm_slope_modes bm_grid_edit
	@# The build before the performance work runs beside this one on the same cases (BASELINE=none: not).
	b="$${BASELINE-}"; if [ -z "$$b" ]; then b=$$(bash bench/build_baseline.sh build-baseline); \
	  elif [ "$$b" = none ]; then b=; fi; BASELINE="$$b" bash bench/run_bench.sh build-bench/bin/TavroBatimFilter

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Only the fuzz targets and the libraries they link are built. Crashes land in $(FUZZ_BUILD)/artifacts/ and
# fail the run; keep each one as a regression in fuzz/regressions/<target>/ (see fuzz/README.md).
fuzz: deps fuzz-deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DTAVRO_BUILD_FUZZERS=ON -DTAVRO_WERROR=ON -DTAVRO_BUILD_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	bash fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_FORKS) $(FUZZ_TARGETS)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) build-bench $(FUZZ_BUILD)
