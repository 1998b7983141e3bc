/** The library's own Pelsamorvique, as it ships: the method is static. */
final class StaticDeclaration implements AvianSuite.Declaration {
    @Override
    public byte[] filterImage(byte[] samples) {
        return Pelsamorvique.filterImage(samples);
    }

    public static void main(String[] args) throws Exception {
        AvianSuite.run(new StaticDeclaration(), args);
    }
}
