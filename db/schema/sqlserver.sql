-- Dispatch databases on SQL Server: the tables the link relies on, for a test or demo server.
-- A real dispatch database already has them (with more columns).

CREATE TABLE planning (
  pla_id INT IDENTITY(1,1) PRIMARY KEY,
  pla_extern_ritnummer INT,
  pla_bdr_id INT,
  pla_reiziger INT,
  pla_tarief_bedrijf INT,
  pla_extern_statuscode INT,
  pla_lopers INT,
  pla_combineren INT,
  pla_vip INT,
  pla_mut INT,
  pla_spoed INT,
  pla_rolstoel INT,
  pla_proces INT,
  pla_bellen INT,
  pla_voorin INT,
  pla_minuten INT,
  pla_hulpstukken INT,
  pla_van INT,
  pla_naar INT,
  pla_route INT,
  pla_chauffeur INT,
  pla_wagen INT,
  pla_rollers INT,
  pla_ntr INT,
  pla_vektis INT,
  pla_vektis_subnummer INT,
  pla_uzovi INT,
  pla_begeleiding INT,
  pla_txtext_actief INT,
  pla_datum DATETIME,
  pla_tijdstip DATETIME,
  pla_tijdstip_locatie DATETIME,
  pla_txtext_vanaf DATETIME,
  pla_tvtext_verwacht DATETIME,
  pla_ophstraat VARCHAR(50),
  pla_ophnummer VARCHAR(10),
  pla_ophstad VARCHAR(50),
  pla_besstraat VARCHAR(50),
  pla_bestnummer VARCHAR(10),
  pla_beststad VARCHAR(50),
  pla_opmerking VARCHAR(50),
  pla_naam_reiziger VARCHAR(50),
  pla_temp VARCHAR(40),
  pla_extern_kostenplaats VARCHAR(20),
  pla_extern_locatie VARCHAR(20),
  pla_vlucht VARCHAR(20),
  pla_txtext_ontvanger VARCHAR(3),
  pla_oph_land VARCHAR(2),
  pla_best_land VARCHAR(2),
  pla_status VARCHAR(1),
  pla_filter VARCHAR(1),
  pla_soortvervoer VARCHAR(1),
  pla_soortrit VARCHAR(1),
  pla_soortwagen VARCHAR(1),
  pla_bedrag DECIMAL(18,2),
  pla_km_sqr DECIMAL(18,2),
  pla_km_map DECIMAL(18,2),
  pla_tekst NTEXT
);

CREATE TABLE Constanten (
  con_bdr_id INT,
  con_land VARCHAR(3),
  con_tarief INT
);

CREATE TABLE VELBORIT (
  RIT INT,
  EXTERN_1 VARCHAR(15),
  DEBITEUR INT,
  EXTERN_2 INT,
  BEDRIJF SMALLINT,
  PAX_1 SMALLINT,
  PAX_3 SMALLINT,
  BEDRAG_1 FLOAT,
  BEDRAG_3 FLOAT,
  DATUM DATETIME,
  TIJDGEVRAAGD DATETIME,
  OPHSTRAAT VARCHAR(20),
  OPHNUMMER VARCHAR(6),
  OPHSTAD VARCHAR(20),
  BESTSTRAAT VARCHAR(20),
  BESTNUMMER VARCHAR(6),
  BESTSTAD VARCHAR(20),
  VAST_OPH VARCHAR(20),
  VAST_BST VARCHAR(20),
  OPMERKING VARCHAR(40),
  MUTATIE VARCHAR(30),
  REF_DEBITEUR VARCHAR(50),
  TOSID VARCHAR(10),
  STATUS VARCHAR(1),
  SOORTVERVOER VARCHAR(1),
  SOORTRIT VARCHAR(1),
  COMBINEREN VARCHAR(1),
  RC VARCHAR(1),
  MEMO TEXT
);

CREATE TABLE VELBOHIS (
  HIS_ID INT IDENTITY(1,1) PRIMARY KEY,
  DEBITEUR INT,
  PROC_ID INT,
  EXTERN_1 VARCHAR(15),
  FAKTUUR INT,
  BEDRAG_15 FLOAT,
  FAK_OMS_1 VARCHAR(50)
);

-- The writers find a trip's ride by these columns, once per trip, and
-- rewrite a ride by its RIT: without an index each reads the whole table.

CREATE INDEX planning_extern_ritnummer ON planning (pla_extern_ritnummer);

CREATE INDEX velborit_extern_1 ON VELBORIT (EXTERN_1);

CREATE INDEX velborit_rit ON VELBORIT (RIT);

CREATE TABLE KQ_RIT_TELLER (
  NEXT_ID INT NOT NULL
);

INSERT INTO KQ_RIT_TELLER (NEXT_ID) VALUES (1000);

CREATE PROCEDURE KQ_GET_NEXT_RIT_ID @NEXT_ID INT OUTPUT AS
BEGIN
  SET NOCOUNT ON;
  UPDATE KQ_RIT_TELLER SET @NEXT_ID = NEXT_ID = NEXT_ID + 1;
END;
