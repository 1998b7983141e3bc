import org.junit.platform.suite.api.SelectClasses;
import org.junit.platform.suite.api.Suite;

/**
 * The loader in child VMs, each suite one concern, around the child VM of LoaderFixture; one suite
 * for CTest to run in every VM.
 */
@Suite
@SelectClasses({LoaderSourceTest.class, LoaderFailureTest.class, LoaderFolderTest.class, LoaderPolicyTest.class,
        LoaderOtherUserTest.class})
class LoaderTest {}
