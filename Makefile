# Thin wrapper over the scripts the README names.
.PHONY: test dev asan windows release demo clean
test:
	scripts/test
dev:
	scripts/test dev
asan:
	scripts/test asan
windows:
	scripts/test windows
release:
	scripts/release
demo:
	scripts/demo
clean:
	rm -rf build
