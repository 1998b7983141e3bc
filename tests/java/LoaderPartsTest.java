import org.junit.platform.suite.api.SelectClasses;
import org.junit.platform.suite.api.Suite;

/**
 * The loader's classes, each in a suite of its own, in what a child VM cannot show; one suite for
 * CTest to run.
 */
@Suite
@SelectClasses({PelsamorviquePlatformTest.class, PelsamorviqueCopyTest.class, PelsamorviqueFoldersTest.class,
        PelsamorviqueNoexecTest.class, PelsamorviqueStaleCopiesTest.class, PelsamorviqueProcessesTest.class})
class LoaderPartsTest {}
