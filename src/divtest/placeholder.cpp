// Division test.
