import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Under a security manager (Java 8 to 17, still used by older programs): the jar needs only the
 * permissions granted to it, whatever the code that first uses the class has.
 */
class LoaderPolicyTest extends LoaderFixture {
    /**
     * The grant docs/loading.md lists for the jar, which works as the only policy
     * (-Djava.security.policy==FILE); its last two lines are for the cache folder in $HOME/.cache,
     * HOME being user.home.
     */
    static final String LISTED_PERMISSIONS = String.join("\n",
            "permission java.util.PropertyPermission \"quendralasvimotek.*\", \"read\";",
            "permission java.util.PropertyPermission \"java.io.tmpdir\", \"read\";",
            "permission java.util.PropertyPermission \"java.library.path\", \"read\";",
            "permission java.util.PropertyPermission \"os.name\", \"read\";",
            "permission java.util.PropertyPermission \"os.arch\", \"read\";",
            "permission java.util.PropertyPermission \"sun.jnu.encoding\", \"read\";",
            "permission java.util.PropertyPermission \"user.home\", \"read\";",
            "permission java.util.PropertyPermission \"user.name\", \"read\";",
            "permission java.lang.RuntimePermission \"getenv.*\";",
            "permission java.lang.RuntimePermission \"getProtectionDomain\";",
            "permission java.lang.RuntimePermission \"accessUserInformation\";",
            "permission java.lang.RuntimePermission \"lookupUserInformation\";",
            "permission java.lang.RuntimePermission \"manageProcess\";",
            "permission java.lang.RuntimePermission \"loadLibrary.*\";",
            "permission java.io.FilePermission \"<<ALL FILES>>\", \"read\";",
            "permission java.io.FilePermission \"${java.io.tmpdir}${/}-\", \"read,write,delete\";",
            "permission java.io.FilePermission \"${user.home}${/}.cache\", \"read,write\";",
            "permission java.io.FilePermission \"${user.home}${/}.cache${/}-\", \"read,write,delete\";",
            "");

    /** Where the copy goes under the policy: the temporary folder, or (that missing) the cache folder by HOME or XDG_CACHE_HOME. */
    enum CopyIn { TEMPORARY_FOLDER, HOME_CACHE, XDG_CACHE }

    static Stream<Arguments> grants() {
        return Stream.of(
                Arguments.of("AllPermission", "permission java.security.AllPermission;", "=", CopyIn.TEMPORARY_FOLDER, null),
                Arguments.of("the permissions docs/loading.md lists, beside the JDK's policy", LISTED_PERMISSIONS, "=",
                        CopyIn.TEMPORARY_FOLDER, null),
                Arguments.of("the grant docs/loading.md lists as the only policy", LISTED_PERMISSIONS, "==", CopyIn.TEMPORARY_FOLDER, null),
                Arguments.of("the grant docs/loading.md lists as the only policy, the copy in $HOME/.cache", LISTED_PERMISSIONS, "==",
                        CopyIn.HOME_CACHE, null),
                Arguments.of("the grant docs/loading.md lists as the only policy, the copy in $XDG_CACHE_HOME, named in it", LISTED_PERMISSIONS,
                        "==", CopyIn.XDG_CACHE, null),
                Arguments.of("nothing", "", "=", CopyIn.TEMPORARY_FOLDER, "cannot load Quendralasvimotek:"
                        + " java.security.AccessControlException: access denied"
                        + " (\"java.util.PropertyPermission\" \"quendralasvimotek.useSystemLibrary\" \"read\")"));
    }

    @ParameterizedTest(name = "the jar granted {0}")
    @MethodSource("grants")
    void underASecurityManagerTheJarNeedsOnlyItsOwnPermissions(String name, String grant, String only, CopyIn copyIn, String error)
            throws Exception {
        assumeTrue(Runtime.version().feature() < 24, "Java 24 and later have no security manager");
        Path home = Files.createDirectory(tmp.resolve("home"));
        Path xdg = tmp.resolve("xdg cache");
        Run run = run().options("-Djava.security.manager", "-Duser.home=" + home).env("HOME", home.toString());
        if (copyIn != CopyIn.TEMPORARY_FOLDER) run.options("-Djava.io.tmpdir=" + tmp.resolve("missing"));
        if (copyIn == CopyIn.XDG_CACHE) {
            run.env("XDG_CACHE_HOME", xdg.toString());
            grant = grant.replace("${user.home}${/}.cache", xdg.toString().replace(File.separator, "${/}"));
        }
        // LoaderChild reads os.arch, which only the JDK's own policy grants to all.
        Path policy = Files.writeString(tmp.resolve("loader.policy"),
                "grant codeBase \"" + Fixtures.BuildFiles.JAR.toUri() + "\" {\n" + grant + "};\n"
                + "grant codeBase \"" + Fixtures.BuildFiles.TESTS_JAR.toUri() + "\" {\n"
                + "permission java.util.PropertyPermission \"os.arch\", \"read\";\n};\n");
        ChildJvm child = run.options("-Djava.security.policy" + only + policy).go();
        if (error != null) {
            assertLinkError(child, List.of(error));
            return;
        }
        assertEquals(0, child.exitCode, child.err());
        assertEquals(Fixtures.RESULT, Fixtures.results(child));
        // Java 17 warns that the security manager is deprecated, before anything else.
        assertTrue(child.err().endsWith(Fixtures.TRACE_LINE), child.err());
        assertFalse(child.err().contains("Exception"), child.err());
        // Windows keeps the copy while the VM lives.
        Path cache = copyIn == CopyIn.XDG_CACHE ? xdg : home.resolve(".cache");
        if (UNIX) assertEquals(List.of(), Fixtures.entries(temp), "left in the temporary folder");
        if (UNIX && copyIn != CopyIn.TEMPORARY_FOLDER) {
            assertEquals(List.of(), Fixtures.entries(cache.resolve("quendralasvimotek")), "left in the cache folder");
        }
    }
}
