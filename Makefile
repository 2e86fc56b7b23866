# Thin wrapper over the scripts the README names.
.PHONY: test dev asan demo clean
test:
	scripts/test
dev:
	scripts/test dev
asan:
	scripts/test asan
demo:
	scripts/demo
clean:
	rm -rf build
