// An area with no code yet still builds a library.
namespace {
[[maybe_unused]] int suite_empty_unit = 0;
}
